// Discovery: the table ordered by SCSI address, addresses that cannot be
// asked, the identities and flash chips read from each drive.

#include "drive/AtapiDevice.h"
#include "platform/win32/ActiveMachine.h"
#include "tests/drive/ScriptedMachine.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;

// Takes the first two characters of RootPath, such as "D:"; records found through ASPI have two
// NULs here.
std::string Root(const DriveRecord& record) {
    return std::string(record.RootPath, 2);
}

// Formats adapter, path, target and LUN, for example "1-0-2-0".
std::string Address(const DriveRecord& record) {
    return std::to_string(record.HostAdapter) + "-" + std::to_string(record.PathId) + "-" +
           std::to_string(record.Target) + "-" + std::to_string(record.Lun);
}

sim::DriveConfig WithChip(sim::DriveConfig drive, std::array<std::uint8_t, 4> chip) {
    drive.FlashIdentity = chip;
    return drive;
}

// Builds five drives with MakeDrive(letter, adapter, path, target[, LUN]), four of them with a
// known flash chip; G sits on adapter 16.
sim::MachineConfig SortMachine(sim::PlatformFamily family) {
    sim::MachineConfig config;
    config.Family = family;
    config.Drives = {
        WithChip(MakeDrive('D', 1, 0, 0), {0xDA, 0xC8, 0x00, 0x00}),
        WithChip(MakeDrive('E', 0, 0, 1), {0xBF, 0xB6, 0x00, 0x01}),
        WithChip(MakeDrive('F', 0, 0, 1, 1), {0x37, 0x8C, 0x00, 0x01}),
        MakeDrive('G', 16, 0, 0),
        WithChip(MakeDrive('H', 0, 0, 0), {0xC2, 0x37, 0x00, 0x06}),
    };
    return config;
}

TEST(ScanDrives, SortsByAddressKeyAndDropsPort16) {
    SimMachine machine(SortMachine(sim::PlatformFamily::NT));
    AtapiDevice device;
    // The count includes the dropped port-16 drive, so it is 5 although only entries 0 to 3 hold
    // records.
    ASSERT_EQ(device.GetDriveCount(), 5);
    // Sorted by address: H 0-0-0-0, E 0-0-1-0, F 0-0-1-1, D 1-0-0-0.
    const char* expected[] = {"H:", "E:", "F:", "D:"};
    for (int i = 0; i < 4; ++i) {
        const DriveRecord* record = device.GetDriveRecord(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(Root(*record), expected[i]);
        EXPECT_EQ(record->ViaAspi, 0);
        // The display name is the 8-byte vendor and the 16-byte product with their padding.
        EXPECT_EQ(std::string(record->DisplayName), "TAVO    DVD RW PZK-356C ");
        EXPECT_EQ(std::string(record->Revision), "BY01");
    }
    // The drive on port 16 never sorts in: the last counted entry is empty.
    EXPECT_FALSE(device.IsDrivePresent(4));
    EXPECT_EQ(device.GetDriveRecord(4), nullptr);
    EXPECT_EQ(device.GetDriveRecord(5), nullptr);
    EXPECT_EQ(device.GetCurrentIndex(), 127);

    // Flash identities move with their drives through the sort: entry 0 has H's chip and entry 3
    // has D's.
    EXPECT_EQ(std::vector<std::uint8_t>(device.Drives[0].FlashId, device.Drives[0].FlashId + 4),
              (std::vector<std::uint8_t>{0xC2, 0x37, 0x00, 0x06}));
    EXPECT_EQ(std::vector<std::uint8_t>(device.Drives[1].FlashId, device.Drives[1].FlashId + 4),
              (std::vector<std::uint8_t>{0xBF, 0xB6, 0x00, 0x01}));
    EXPECT_EQ(device.Drives[3].FlashId[0], 0xDA);
}

TEST(ScanDrives, EqualKeysKeepScanOrder) {
    sim::MachineConfig config;
    // D and F share address 0-0-3-0; the sort keeps them in scan order, D before F, both after E
    // at 0-0-1-0.
    config.Drives = {MakeDrive('D', 0, 0, 3), MakeDrive('E', 0, 0, 1), MakeDrive('F', 0, 0, 3)};
    SimMachine machine(config);
    AtapiDevice device;
    ASSERT_EQ(device.GetDriveCount(), 3);
    EXPECT_EQ(Root(device.Drives[0]), "E:");
    EXPECT_EQ(Root(device.Drives[1]), "D:");
    EXPECT_EQ(Root(device.Drives[2]), "F:");
}

TEST(ScanDrives, DrivesWithoutAddressAreNumberedFrom2) {
    sim::MachineConfig config;
    config.Drives = {MakeDrive('D', 0, 0, 0), MakeDrive('E', 0, 0, 0), MakeDrive('F', 1, 0, 2),
                     MakeDrive('G', 0, 0, 0), MakeDrive('H', 0, 0, 5)};
    for (const int i : {0, 1, 3}) {
        // D, E and G fail the address query and are numbered from adapter 2 in scan order (2, 3,
        // 4); H gives an empty answer and is not in the table, leaving 4 drives; F keeps its real
        // 1-0-2-0 and sorts first.
        config.Drives[static_cast<std::size_t>(i)].AddressAnswer = sim::AddressQuery::Fails;
    }
    config.Drives[4].AddressAnswer = sim::AddressQuery::Empty;
    SimMachine machine(config);
    AtapiDevice device;
    ASSERT_EQ(device.GetDriveCount(), 4);
    EXPECT_EQ(Root(device.Drives[0]) + " " + Address(device.Drives[0]), "F: 1-0-2-0");
    EXPECT_EQ(Root(device.Drives[1]) + " " + Address(device.Drives[1]), "D: 2-0-0-0");
    EXPECT_EQ(Root(device.Drives[2]) + " " + Address(device.Drives[2]), "E: 3-0-0-0");
    EXPECT_EQ(Root(device.Drives[3]) + " " + Address(device.Drives[3]), "G: 4-0-0-0");
}

TEST(ScanDrives, SameTableThroughAspiOn9x) {
    SimMachine machine(SortMachine(sim::PlatformFamily::Win9x));
    AtapiDevice device;
    // On the 9x family the scan goes through ASPI.
    ASSERT_TRUE(device.UseAspi);
    // The manager reports 17 adapters, so the drive on port 16 is found;
    // the sort drops it as on SPTI.
    ASSERT_EQ(device.GetDriveCount(), 5);
    const char* expected[] = {"0-0-0-0", "0-0-1-0", "0-0-1-1", "1-0-0-0"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(device.GetDriveRecord(i), nullptr) << i;
        EXPECT_EQ(Address(device.Drives[i]), expected[i]);
        EXPECT_EQ(device.Drives[i].ViaAspi, 1);
        // ASPI records carry no drive letter.
        EXPECT_EQ(Root(device.Drives[i]), std::string(2, '\0'));
        EXPECT_EQ(std::string(device.Drives[i].Revision), "BY01");
    }
    EXPECT_EQ(device.Drives[0].FlashId[0], 0xC2);
    EXPECT_EQ(device.Drives[3].FlashId[0], 0xDA);
    EXPECT_EQ(device.GetDriveRecord(4), nullptr);
}

TEST(ScanDrives, NoOpticalDrivesLeavesAnEmptyTable) {
    // A default machine config, with no drives.
    SimMachine machine(sim::MachineConfig{});
    AtapiDevice device;
    EXPECT_EQ(device.GetDriveCount(), 0);
    EXPECT_EQ(device.GetDriveRecord(0), nullptr);
}

TEST(ScanDrives, AllZeroInquiryCountsAsFailedAttempt) {
    auto state = std::make_shared<testsupport::ScriptedState>();
    // An all-zero INQUIRY reply counts as a failed attempt; after 10 tries the drive is counted
    // and present but has no record.
    win32::ActivateBackend(std::make_unique<testsupport::ScriptedMachine>(state));
    AtapiDevice device;
    ASSERT_EQ(device.GetDriveCount(), 1);
    EXPECT_TRUE(device.IsDrivePresent(0));
    EXPECT_EQ(device.GetDriveRecord(0), nullptr);
    int inquiries = 0;
    for (const auto& cdb : state->Commands) {
        inquiries += cdb[0] == 0x12 ? 1 : 0;
    }
    EXPECT_EQ(inquiries, 10);
}

TEST(ReadIdentity, ShortReplyNeverTakesBytesOfAnEarlierReply) {
    struct Case {
        const char* Name;
        std::uint32_t Sent;
        bool Identified;
        const char* Vendor;
    };
    const Case cases[] = {
        {"the standard 36 bytes: no vendor-specific text", 36, true, "TAVO    "},
        {"no bytes: no identity", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto state = std::make_shared<testsupport::ScriptedState>();
        // Captures the case by reference; INQUIRY copies only the first c.Sent bytes of a 36-byte
        // reply (additional length 31), and every other command that has a data buffer fills it
        // with 'Z'.
        state->Answer = [&c](const win32::PassThroughCommand& command, win32::PassThroughOutcome& outcome) {
            auto* data = static_cast<UCHAR*>(command.Data);
            if (command.Cdb[0] == 0x12) {
                // The drive sends `Sent` bytes of its reply; the rest of
                // the buffer stays as it was.
                UCHAR reply[36] = {0x05, 0x80, 0x00, 0x32, 31};
                std::memcpy(reply + 8, "TAVO    DVD RW PZK-356C BY01", 28);
                std::memcpy(data, reply, c.Sent);
                outcome.Transferred = c.Sent;
            } else if (data != nullptr) {
                // READ BUFFER and the rest: staged image bytes.
                std::memset(data, 'Z', command.Length);
            }
            return UCHAR{0};
        };
        win32::ActivateBackend(std::make_unique<testsupport::ScriptedMachine>(state));
        AtapiDevice device;
        ASSERT_TRUE(device.SelectDrive(0));
        // An earlier reply fills the buffer.
        ASSERT_TRUE(device.ReadBuffer(0, 2048));
        // Neither reply may pick up the 'Z' bytes left by READ BUFFER: VendorSpecific stays empty,
        // and with no bytes sent VendorId stays empty too.
        EXPECT_EQ(device.ReadIdentity(), c.Identified);
        EXPECT_EQ(std::string(device.VendorId), c.Vendor);
        EXPECT_EQ(std::string(device.VendorSpecific), "");
    }
}

TEST(RefreshIdentity, CopiesTheNewIdentityIntoTheEntry) {
    sim::MachineConfig config;
    config.Drives = {MakeDrive('D', 0, 0, 0)};
    SimMachine machine(config);
    AtapiDevice device;
    ASSERT_TRUE(device.SelectDrive(0));
    // Spoils the entry's revision and name, so the checks below show that RefreshIdentity rewrote
    // both.
    std::strcpy(device.Drives[0].Revision, "XXXX");
    device.Drives[0].DisplayName[0] = '\0';
    ASSERT_TRUE(device.RefreshIdentity());
    EXPECT_EQ(std::string(device.Drives[0].Revision), "BY01");
    EXPECT_EQ(std::string(device.Drives[0].DisplayName), "TAVO    DVD RW PZK-356C ");
}

} // namespace
