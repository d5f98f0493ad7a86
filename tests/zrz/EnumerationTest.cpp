// The eight ATA positions probed into drive records on a machine with
// drives and a disk on several channels, some positions empty and one
// channel with nothing on it at all.

#include "platform/kernel/DebugTrace.h"
#include "tests/zrz/FlashSession.h"

#include <cstring>

namespace {

using testsupport::FlashSession;

sim::DriveConfig DriveAt(char letter, std::uint8_t channel, sim::IdePosition position, const char* vendor,
                         const char* product, const char* revision) {
    sim::DriveConfig drive = testsupport::MakeDrive(letter, channel, 0, position == sim::IdePosition::Slave);
    drive.IdeChannel = channel;
    drive.IdeDevice = position;
    drive.Vendor = vendor;
    drive.Product = product;
    drive.FirmwareRevision = revision;
    return drive;
}

// Primary: a disk (master) and a drive (slave); secondary: the shipped
// drive alone; tertiary: a drive alone; quaternary: nothing, its bus
// floats.
sim::MachineConfig SeveralChannels() {
    sim::MachineConfig config;
    config.Ide.Channels = {0, 1};
    sim::AtaDiskConfig disk;
    disk.Channel = 0;
    disk.Position = sim::IdePosition::Master;
    config.Ide.Disks = {disk};
    config.Drives = {DriveAt('D', 1, sim::IdePosition::Master, "TAVO", "DVD RW PZK-356C", "BY01"),
                     DriveAt('E', 0, sim::IdePosition::Slave, "VARNEX", "SIM WRITER", "ZZ09"),
                     DriveAt('F', 2, sim::IdePosition::Master, "ACME", "CDRW 52X", "1.05")};
    return config;
}

struct Expected {
    bool Present;
    const char* Name; // vendor (8) and product (16), as INQUIRY pads them
    const char* Revision;
};

// Position p = 2 x channel + (0 master, 1 slave).
const Expected Positions[8] = {
    {false, "", ""},                            // the disk
    {true, "VARNEX  SIM WRITER      ", "ZZ09"}, //
    {true, "TAVO    DVD RW PZK-356C ", "BY01"}, //
    {false, "", ""},                            // empty, the channel answers 00h
    {true, "ACME    CDRW 52X        ", "1.05"}, //
    {false, "", ""},                            //
    {false, "", ""},                            // floating
    {false, "", ""},                            // floating
};

using Enumeration = FlashSession;

TEST_F(Enumeration, EachPositionGetsTheRecordOfTheDriveThere) {
    Install(SeveralChannels());
    EXPECT_EQ(Driver->PresentDriveCount(), 3);
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        const DriveRecord& record = *Driver->DriveRecordAt(p);
        EXPECT_EQ(Driver->PositionPresent[p], Positions[p].Present ? 1 : 0);
        EXPECT_EQ(record.Present, Positions[p].Present ? 1 : 0);
        if (!Positions[p].Present) {
            EXPECT_STREQ(Driver->PositionNames[p], "");
            continue;
        }
        EXPECT_STREQ(Driver->PositionNames[p], Positions[p].Name);
        EXPECT_STREQ(Driver->PositionRevisions[p], Positions[p].Revision);
        EXPECT_EQ(std::string(record.DisplayName, 32), std::string(Positions[p].Name) + std::string(8, '\0'));
        EXPECT_EQ(std::string(record.VendorId), std::string(Positions[p].Name, 8));
        EXPECT_EQ(std::string(record.ProductId), std::string(Positions[p].Name + 8, 16));
        EXPECT_STREQ(record.Revision, Positions[p].Revision);
        EXPECT_EQ(record.HostAdapter, p / 2);
        EXPECT_EQ(record.Target, p % 2);
        EXPECT_EQ(record.Lun, 0);
        EXPECT_EQ(record.PathId, 0);
    }
    EXPECT_EQ(std::string(Driver->PresentDriveRecord(0)->Revision), "ZZ09");
    EXPECT_EQ(std::string(Driver->PresentDriveRecord(2)->Revision), "1.05");
    EXPECT_EQ(Driver->PresentDriveRecord(3), nullptr);
    // Enumeration leaves the current position as it was.
    EXPECT_EQ(Driver->CurrentPosition, 0);
    ASSERT_TRUE(Driver->SelectDrive(4));
    EXPECT_EQ(Driver->SelectedDriveRecord(), Driver->DriveRecordAt(4));
    EXPECT_EQ(Driver->CurrentPort, 0x1E8);
    EXPECT_EQ(Driver->CurrentSelect, 0xA0);
}

TEST_F(Enumeration, ADiskOnTheChannelMakesTheDriverKeepOffItsBusyBus) {
    Install(SeveralChannels());
    // The probe found the disk at position 0: selecting its partner tells
    // the driver that the channel is shared; the secondary channel is not.
    ASSERT_TRUE(Driver->SelectDrive(1));
    EXPECT_EQ(kernel::TraceMessages().back(), "IOCTL_ZRZ_CHANGE_DEVICE,bHDConneted:1\n");
    ASSERT_TRUE(Driver->SelectDrive(2));
    EXPECT_EQ(kernel::TraceMessages().back(), "IOCTL_ZRZ_CHANGE_DEVICE,bHDConneted:0\n");
}

// Virtual time on the machine's clock: every port cycle and every pause
// takes its fixed share of it, so a count of probes shows in the time.
class VirtualTime {
public:
    explicit VirtualTime(sim::Machine& machine) : Machine(machine), Start(machine.Clock().NowNanoseconds()) {}
    std::uint64_t Elapsed() const { return Machine.Clock().NowNanoseconds() - Start; }

private:
    sim::Machine& Machine;
    std::uint64_t Start;
};

TEST_F(Enumeration, AFloatingPositionIsGivenUpAfter101Probes) {
    Install(SeveralChannels());
    const std::uint16_t floating = 0x168; // position 6
    std::uint8_t change[16] = {0x68, 0x01, 0, 0, 0xA0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t probe[520] = {};
    DWORD returned = 0;

    // What one request of each kind costs on that bus.
    VirtualTime changeTime(Machine->Machine());
    ASSERT_TRUE(DeviceIoControl(Driver->DeviceHandle, 0x95002414, change, sizeof change, change,
                                sizeof change, &returned, nullptr));
    const std::uint64_t changeCost = changeTime.Elapsed();
    VirtualTime probeTime(Machine->Machine());
    ASSERT_TRUE(DeviceIoControl(Driver->DeviceHandle, 0x95002448, probe, sizeof probe, probe, sizeof probe,
                                &returned, nullptr));
    const std::uint64_t probeCost = probeTime.Elapsed();
    std::uint32_t result = 1;
    std::memcpy(&result, probe + 512, sizeof result);
    ASSERT_EQ(result, 0u);
    ASSERT_GT(probeCost, 0u);

    VirtualTime whole(Machine->Machine());
    EXPECT_FALSE(Driver->ProbePosition(floating, 0xA0));
    // One selection, 101 probes and a 3 ms pause between two of them.
    EXPECT_EQ(whole.Elapsed(), changeCost + 101 * probeCost + 100 * 3'000'000u);
}

} // namespace
