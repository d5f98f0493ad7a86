// What the flash procedure changes around the flash and puts back: the
// SiS 5513's timing for the drive's channel, and the drive's transfer mode
// after its reset. The machine's registers are read straight from its
// ports, as a second host on the bus would.

#include "sim/PortSpace.h"
#include "tests/zrz/FlashSession.h"

#include <algorithm>
#include <iterator>

namespace {

using testsupport::FlashSession;
using testsupport::Reports;

constexpr std::uint32_t SisIdeFunction = 0x80000900; // bus 0, device 1, function 1

std::uint32_t PciRead(sim::PortSpace& ports, std::uint32_t address) {
    ports.Out32(0xCF8, address);
    return ports.In32(0xCFC);
}

// IDENTIFY PACKET DEVICE sent by hand: the high bytes of words 63 and 88,
// the multiword and Ultra DMA modes selected.
std::pair<std::uint8_t, std::uint8_t> SelectedDmaModes(sim::PortSpace& ports, std::uint16_t base,
                                                       std::uint8_t select) {
    ports.Out8(base + 6, select);
    ports.Out8(base + 7, 0xA1);
    for (int poll = 0; poll < 100000 && (ports.In8(base + 7) & 0x80) != 0; ++poll) {
    }
    std::uint16_t words[256] = {};
    if ((ports.In8(base + 7) & 0x08) != 0) {
        for (std::uint16_t& word : words) {
            word = ports.In16(base);
        }
    }
    return {static_cast<std::uint8_t>(words[63] >> 8), static_cast<std::uint8_t>(words[88] >> 8)};
}

// SET FEATURES 03h sent by hand, as the system does at start-up.
void SelectTransferMode(sim::PortSpace& ports, std::uint16_t base, std::uint8_t select, std::uint8_t mode) {
    ports.Out8(base + 6, select);
    ports.Out8(base + 1, 0x03);
    ports.Out8(base + 2, mode);
    ports.Out8(base + 7, 0xEF);
    for (int poll = 0; poll < 100000 && (ports.In8(base + 7) & 0x80) != 0; ++poll) {
    }
}

sim::MachineConfig WithSis(sim::DriveConfig drive) {
    sim::MachineConfig config;
    config.Pci.HostVendor = 0x1039; // SiS host bridge
    config.Pci.HostDevice = 0x0530;
    config.Pci.Sis5513 = true;
    config.Drives = {drive};
    return config;
}

struct TimingCase {
    const char* Name;
    std::uint8_t Channel;
    sim::IdePosition Device;
    int Position;
    std::uint32_t Register;   // the channel's timing register
    std::uint32_t Other;      // the other channel's
    std::uint32_t KeptMask;   // the half of the other device on the channel
    std::uint32_t SlowTiming; // the drive's half while it is flashed
};

const TimingCase TimingCases[] = {
    {"primary master", 0, sim::IdePosition::Master, 0, 0x40, 0x44, 0xFFFF0000u, 0x00000503u},
    {"secondary slave", 1, sim::IdePosition::Slave, 3, 0x44, 0x40, 0x0000FFFFu, 0x05030000u},
};

using Chipset = FlashSession;

TEST_F(Chipset, TheSisTimingOfTheDrivesHalfIsSlowedForTheFlashAndRestored) {
    for (const TimingCase& c : TimingCases) {
        SCOPED_TRACE(c.Name);
        sim::DriveConfig drive = IdeDrive("SST39SF512", 64u << 10);
        drive.IdeChannel = c.Channel;
        drive.IdeDevice = c.Device;
        Install(WithSis(drive));
        sim::PortSpace& ports = Machine->Machine().Ports();
        const std::uint32_t saved = PciRead(ports, SisIdeFunction + c.Register);
        const std::uint32_t otherSaved = PciRead(ports, SisIdeFunction + c.Other);
        std::uint32_t during = 0, otherDuring = 0, after = 0;
        Reports::AtStep = [&](const std::string& step) {
            if (step == "WriteCmd ...") {
                during = PciRead(ports, SisIdeFunction + c.Register);
                otherDuring = PciRead(ports, SisIdeFunction + c.Other);
            } else if (step == "ResetDevice ...") {
                after = PciRead(ports, SisIdeFunction + c.Register);
            }
        };
        std::vector<std::uint8_t> image = NewImage(64u << 10);
        FlashImage(c.Position, image, 0);
        EXPECT_TRUE(Driver->SisFound);
        EXPECT_EQ(Driver->SisConfigAddress, SisIdeFunction);
        EXPECT_EQ(during, (saved & c.KeptMask) | c.SlowTiming);
        EXPECT_EQ(otherDuring, otherSaved);
        EXPECT_EQ(after, saved);
        TearDown();
        Reports::Clear();
    }
}

TEST_F(Chipset, WithoutASisChipsetNoTimingIsTouched) {
    sim::MachineConfig config;
    config.Drives = {IdeDrive("SST39SF512", 64u << 10)};
    Install(config);
    sim::PortSpace& ports = Machine->Machine().Ports();
    const std::uint32_t before = PciRead(ports, SisIdeFunction + 0x44);
    std::uint32_t during = 0;
    Reports::AtStep = [&](const std::string& step) {
        if (step == "WriteCmd ...") {
            during = PciRead(ports, SisIdeFunction + 0x44);
        }
    };
    std::vector<std::uint8_t> image = NewImage(64u << 10);
    FlashImage(2, image, 0);
    EXPECT_FALSE(Driver->SisFound);
    EXPECT_EQ(during, before);
}

struct DmaCase {
    const char* Name;
    std::uint8_t Mode; // as SET FEATURES takes it
    std::uint8_t MultiwordBits, UltraBits;
    const char* SetFeaturesLine;
};

const DmaCase DmaCases[] = {
    {"Ultra DMA 5", 0x45, 0x00, 0x20, "ATA EF SET FEATURES: subcommand 03, count 45"},
    {"multiword DMA 2", 0x22, 0x04, 0x00, "ATA EF SET FEATURES: subcommand 03, count 22"},
};

TEST_F(Chipset, TheDrivesTransferModeIsSetAgainAfterItsReset) {
    for (const DmaCase& c : DmaCases) {
        SCOPED_TRACE(c.Name);
        sim::DriveConfig drive = IdeDrive("SST39SF512", 64u << 10);
        sim::MachineConfig config;
        config.Drives = {drive};
        Install(config);
        // The system selects the mode again after the probes' resets.
        sim::PortSpace& ports = Machine->Machine().Ports();
        SelectTransferMode(ports, 0x170, 0xA0, c.Mode);
        ASSERT_EQ(SelectedDmaModes(ports, 0x170, 0xA0), std::make_pair(c.MultiwordBits, c.UltraBits));
        std::vector<std::uint8_t> image = NewImage(64u << 10);
        FlashImage(2, image, 64u << 10);
        EXPECT_EQ(Driver->FlashResult, 0);
        // The first command after the drive's reset puts its mode back. (The
        // machine's drive forgets it again at the DEVICE RESET of the
        // enumeration that follows, so the trace is where it shows.)
        std::vector<std::string> commands;
        for (const std::string& line : TraceWith("ide1.0 D: ")) {
            if (line.find("flash chip") == std::string::npos && line.find("VENDOR") == std::string::npos) {
                commands.push_back(line.substr(line.find("D: ") + 3));
            }
        }
        const auto reset = std::find_if(commands.rbegin(), commands.rend(), [](const std::string& line) {
            return line.starts_with("software reset");
        });
        ASSERT_NE(reset, commands.rend());
        ASSERT_NE(reset, commands.rbegin());
        EXPECT_EQ(*std::prev(reset), c.SetFeaturesLine);
        TearDown();
        Reports::Clear();
    }
}

} // namespace
