// The IDE channels as a host finds them: what each kind of position answers,
// the signature a reset leaves, BSY and DRQ keeping the registers, and a
// disk busy with work of its own.

#include "AtaHost.h"
#include "SimTestSupport.h"

#include <string>

namespace {

using namespace simtest;

// A drive on the secondary master, a disk on the primary master, the
// tertiary channel not decoded, the quaternary decoded with nothing on it.
sim::MachineConfig MixedMachine() {
    sim::MachineConfig config = OneDrive();
    config.Ide.Channels = {0, 1, 3};
    sim::AtaDiskConfig disk;
    disk.Channel = 0;
    config.Ide.Disks.push_back(disk);
    return config;
}

struct PositionCase {
    const char* Name;
    std::uint16_t Base;
    std::uint8_t Select;
    std::uint8_t Status;
    std::uint8_t CylinderLow;
    std::uint8_t CylinderHigh;
    std::uint8_t DriveHead; // read back after the select
    std::uint8_t EchoOf7A;  // cylinder high after the host wrote 7Ah
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.Name;
}

// QEMU's PIIX with its ATAPI drive, before any driver touched it: the drive
// shows 50h and its signature, an empty position beside a device or on a
// decoded channel reads 00h, a channel nothing decodes floats.
const PositionCase Positions[] = {
    {"DriveOnSecondaryMaster", 0x170, 0xA0, 0x50, 0x14, 0xEB, 0xA0, 0x7A},
    {"EmptySlaveBesideTheDrive", 0x170, 0xB0, 0x00, 0x00, 0x00, 0xB0, 0x00},
    {"DiskOnPrimaryMaster", 0x1F0, 0xA0, 0x50, 0x00, 0x00, 0xA0, 0x7A},
    {"EmptySlaveBesideTheDisk", 0x1F0, 0xB0, 0x00, 0x00, 0x00, 0xB0, 0x00},
    {"ChannelNothingDecodes", 0x1E8, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {"DecodedChannelWithNothingOnIt", 0x168, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00},
};

class PositionAnswers : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionAnswers, StatusSignatureAndEcho) {
    const PositionCase& c = GetParam();
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), MixedMachine());
    AtaHost host(machine->Ports(), c.Base, c.Select);
    host.SelectDevice();
    EXPECT_EQ(host.In(StatusCommand), c.Status);
    EXPECT_EQ(host.AltStatus(), c.Status);
    EXPECT_EQ(host.In(CylinderLow), c.CylinderLow);
    EXPECT_EQ(host.In(CylinderHigh), c.CylinderHigh);
    EXPECT_EQ(host.In(DriveHead), c.DriveHead);
    host.Out(CylinderHigh, 0x7A);
    EXPECT_EQ(host.In(CylinderHigh), c.EchoOf7A);
}

INSTANTIATE_TEST_SUITE_P(Machine, PositionAnswers, ::testing::ValuesIn(Positions),
                         [](const auto& info) { return std::string(info.param.Name); });

struct ResetCase {
    const char* Name;
    std::uint16_t Base;
    bool Software; // SRST through device control, else DEVICE RESET (08h)
    std::uint8_t Status;
    std::uint8_t Error;
    std::uint8_t CylinderLow;
    std::uint8_t CylinderHigh;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.Name;
}

// A packet device leaves its signature and status 00h after either reset; a
// disk answers a software reset with 50h and zero cylinders, and aborts
// DEVICE RESET, which is a packet command set's.
const ResetCase Resets[] = {
    {"DeviceResetOfTheDrive", 0x170, false, 0x00, 0x01, 0x14, 0xEB},
    {"SoftwareResetOfTheDrive", 0x170, true, 0x00, 0x01, 0x14, 0xEB},
    {"SoftwareResetOfTheDisk", 0x1F0, true, 0x50, 0x01, 0x00, 0x00},
    {"DeviceResetOfTheDiskIsAborted", 0x1F0, false, 0x41, 0x04, 0x12, 0x34},
};

class ResetLeaves : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetLeaves, SignatureAndStatus) {
    const ResetCase& c = GetParam();
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), MixedMachine());
    AtaHost host(machine->Ports(), c.Base, 0xA0);
    host.SelectDevice();
    host.Out(CylinderLow, 0x12);
    host.Out(CylinderHigh, 0x34);
    if (c.Software) {
        host.DeviceControl(0x0C);
        EXPECT_EQ(host.AltStatus() & 0x80, 0x80) << "busy while SRST is set";
        host.DeviceControl(0x08);
    } else {
        host.Command(0x08);
    }
    ASSERT_TRUE(host.WaitClear(0x80));
    EXPECT_EQ(host.In(StatusCommand), c.Status);
    EXPECT_EQ(host.In(ErrorFeatures), c.Error);
    EXPECT_EQ(host.In(CylinderLow), c.CylinderLow);
    EXPECT_EQ(host.In(CylinderHigh), c.CylinderHigh);
}

INSTANTIATE_TEST_SUITE_P(Machine, ResetLeaves, ::testing::ValuesIn(Resets),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(IdeChannel, BusyOrDrqKeepsTheRegistersAndBusyReadsGiveTheStatus) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    AtaHost host(machine->Ports(), 0x170, 0xA0);
    host.SelectDevice();
    host.Command(0xA1); // IDENTIFY PACKET DEVICE: busy, then 512 bytes
    const std::uint8_t busy = host.In(CylinderLow);
    EXPECT_EQ(busy & 0x80, 0x80) << "a command block read while BSY gives the status";
    host.Out(CylinderHigh, 0x7A); // ignored: BSY
    ASSERT_TRUE(host.WaitClear(0x80));
    EXPECT_EQ(host.In(StatusCommand), 0x58);
    host.Out(CylinderHigh, 0x7B); // ignored: DRQ
    host.Command(0xEF);           // not taken: DRQ
    EXPECT_EQ(host.In(CylinderHigh), 0x02) << "the identify block's byte count stays";
    host.ReadWords(256);
    EXPECT_EQ(host.In(StatusCommand), 0x50);
    host.Out(CylinderHigh, 0x7A);
    EXPECT_EQ(host.In(CylinderHigh), 0x7A);
}

TEST(IdeChannel, DiskBusyPeriodsKeepItBusyAndDeaf) {
    MachineDir dir;
    sim::MachineConfig config = OneDrive();
    sim::AtaDiskConfig disk;
    disk.Channel = 1;
    disk.Position = sim::IdePosition::Slave;
    disk.Model = "SIM DISK 8G";
    disk.Busy.push_back({0, 50, 100}); // busy 0..50 ms, 100..150 ms, ...
    config.Ide.Disks.push_back(disk);
    auto machine = OpenMachine(dir.Path(), config);
    AtaHost host(machine->Ports(), 0x170, 0xB0);
    host.SelectDevice();
    EXPECT_EQ(host.AltStatus(), 0xD0);
    host.Command(0xEC);
    machine->Clock().Sleep(60);
    EXPECT_EQ(host.AltStatus(), 0x50) << "the IDENTIFY DEVICE written while busy was not taken";
    host.Command(0xEC);
    ASSERT_TRUE(host.WaitClear(0x80));
    ASSERT_EQ(host.In(StatusCommand), 0x58);
    const auto words = host.ReadWords(256);
    EXPECT_EQ(words[0], 0x0040);
    std::string model;
    for (std::size_t i = 27; i <= 46; ++i) {
        model += static_cast<char>(words[i] >> 8);
        model += static_cast<char>(words[i] & 0xFF);
    }
    EXPECT_EQ(model, "SIM DISK 8G                             ");
    EXPECT_EQ(host.In(StatusCommand), 0x50);
    machine->Clock().Sleep(60); // into the period from 100 ms
    EXPECT_EQ(host.AltStatus(), 0xD0);
    // The drive on the same channel is not busy meanwhile.
    AtaHost drive(machine->Ports(), 0x170, 0xA0);
    drive.SelectDevice();
    EXPECT_EQ(drive.AltStatus(), 0x50);
}

} // namespace
