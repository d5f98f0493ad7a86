// PCI configuration mechanism #1 at 0xCF8/0xCFC: the host bridge, the IDE
// function a SiS chipset has, and its writable timing registers.

#include "SimTestSupport.h"

namespace {

using namespace simtest;

constexpr std::uint32_t Enable = 0x80000000;

// Mechanism #1 takes two steps: the address goes to 0xCF8, then 0xCFC reads the dword it selects.
// Any other access to 0xCF8 in between would change which register is read.
std::uint32_t Config(sim::PortSpace& ports, std::uint32_t address) {
    ports.Out32(0xCF8, address);
    return ports.In32(0xCFC);
}

void SetConfig(sim::PortSpace& ports, std::uint32_t address, std::uint32_t value) {
    ports.Out32(0xCF8, address);
    ports.Out32(0xCFC, value);
}

// The default machine answers with the host bridge whose ID is in the first case below. Setting
// the three Sis fields together replaces that host ID and also adds the 5513 IDE function.
std::unique_ptr<sim::Machine> PciMachine(const MachineDir& dir, bool sis) {
    sim::MachineConfig config = OneDrive();
    if (sis) {
        config.Pci.HostVendor = 0x1039;
        config.Pci.HostDevice = 0x0530;
        config.Pci.Sis5513 = true;
    }
    return OpenMachine(dir.Path(), config);
}

// Register 0 of function 1 of each device on bus 0, as a chipset scan reads it.
std::uint32_t FirstFunction1With(sim::PortSpace& ports, std::uint32_t id) {
    // In the address, bits 15..11 are the device and bits 10..8 the function. Starting at 0x100
    // (device 0, function 1) and stepping by 0x800 visits function 1 of devices 0 to 31. The last
    // is 0x100 + 31 * 0x800 = 0xF900. A result of 0 means no match, since every hit has the enable
    // bit set.
    for (std::uint32_t address = 0x80000100; address <= 0x8000F900; address += 0x800) {
        if (Config(ports, address) == id) {
            return address;
        }
    }
    return 0;
}

TEST(PciConfig, TheHostBridgeAnswersAtBus0Device0) {
    struct Case {
        bool Sis;
        std::uint32_t Id; // device << 16 | vendor
    };
    for (const Case c : {Case{false, 0x12378086}, Case{true, 0x05301039}}) {
        MachineDir dir;
        auto machine = PciMachine(dir, c.Sis);
        EXPECT_EQ(Config(machine->Ports(), Enable), c.Id);
        // Register 08h holds the class code in its upper 24 bits and the revision in its low byte.
        // Shifting right by 8 leaves 0x060000, which is base class 06h (bridge) and subclass 00h
        // (host).
        EXPECT_EQ(Config(machine->Ports(), Enable | 0x08) >> 8, 0x060000u) << "class: host bridge";
        EXPECT_EQ(machine->Ports().In32(0xCF8), Enable | 0x08) << "the address register reads back";
    }
}

TEST(PciConfig, TheSis5513IsFoundAtFunction1OnlyWhenTheMachineHasIt) {
    MachineDir withSis;
    auto sis = PciMachine(withSis, true);
    EXPECT_EQ(FirstFunction1With(sis->Ports(), 0x55131039), 0x80000900u);
    MachineDir withPiix;
    auto piix = PciMachine(withPiix, false);
    EXPECT_EQ(FirstFunction1With(piix->Ports(), 0x55131039), 0u);
    EXPECT_EQ(FirstFunction1With(piix->Ports(), 0x70108086), 0x80000900u);
}

TEST(PciConfig, Sis5513TimingRegistersKeepWhatIsWrittenAndIdsDoNot) {
    MachineDir dir;
    auto machine = PciMachine(dir, true);
    sim::PortSpace& ports = machine->Ports();
    const std::uint32_t ide = 0x80000900;
    const std::uint32_t saved40 = Config(ports, ide | 0x40);
    const std::uint32_t saved44 = Config(ports, ide | 0x44);
    SetConfig(ports, ide | 0x40, (saved40 & 0xFFFF0000) | 0x0503);
    SetConfig(ports, ide | 0x44, (saved44 & 0x0000FFFF) | 0x05030000);
    EXPECT_EQ(Config(ports, ide | 0x40), (saved40 & 0xFFFF0000) | 0x0503);
    EXPECT_EQ(Config(ports, ide | 0x44), (saved44 & 0x0000FFFF) | 0x05030000);
    // A byte access to the data port reaches one byte of the register.
    ports.Out32(0xCF8, ide | 0x40);
    // Port 0xCFD is byte 1 of the selected dword. This changes bits 15..8 of register 40h from
    // 0x05 to 0x0A, and the lines below then restore the saved value.
    ports.Out8(0xCFD, 0x0A);
    EXPECT_EQ(ports.In8(0xCFD), 0x0A);
    SetConfig(ports, ide | 0x40, saved40);
    SetConfig(ports, ide | 0x44, saved44);
    EXPECT_EQ(Config(ports, ide | 0x40), saved40);
    EXPECT_EQ(Config(ports, ide | 0x44), saved44);
    // Writing all ones to register 0 must leave the vendor and device IDs as they were.
    SetConfig(ports, ide, 0xFFFFFFFF);
    EXPECT_EQ(Config(ports, ide), 0x55131039u);
}

TEST(PciConfig, NothingAnswersWithoutTheEnableBitOrWhereNoFunctionIs) {
    MachineDir dir;
    auto machine = PciMachine(dir, true);
    sim::PortSpace& ports = machine->Ports();
    // Bit 31 is clear here, so nothing is selected and the read returns all ones, the value for no
    // device.
    EXPECT_EQ(Config(ports, 0x00000000), 0xFFFFFFFFu);
    EXPECT_EQ(Config(ports, Enable | 5u << 11), 0xFFFFFFFFu);           // device 5
    EXPECT_EQ(Config(ports, Enable | 1u << 16), 0xFFFFFFFFu);           // bus 1
    EXPECT_EQ(Config(ports, Enable | 0u << 11 | 2u << 8), 0xFFFFFFFFu); // function 2
}

} // namespace
