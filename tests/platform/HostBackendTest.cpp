// The host backend behind the Windows calls, with the system calls replaced
// by a recording fake: what the program's requests become on Linux and how
// the answers come back. No test here can reach a real device or restart.

#include "platform/host/HostBackend.h"
#include "drive/AtapiDevice.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Api.h"
#include "platform/win32/Registry.h"
#include "platform/win32/aspi/Wnaspi32.h"
#include "tests/platform/SysfsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <scsi/sg.h>

namespace {

// Answers each system call from its public fields, which a test sets before it acts, and records
// what the backend asked for. Descriptors are handed out as 41, 42, … in the order of Open, so
// NodeOf can map a descriptor back to the path it was opened on.
class FakeSystemCalls final : public host::SystemCalls {
public:
    int Open(const std::string& path, int flags) override {
        Opened.push_back(path);
        OpenFlags = flags;
        // A path listed in Refuse fails with its errno negated, and still counts as opened in
        // Opened.
        const auto refusal = Refuse.find(path);
        if (refusal != Refuse.end()) {
            return -refusal->second;
        }
        // The first open returns 41, the second 42, and so on; NodeOf relies on this numbering.
        return 40 + static_cast<int>(Opened.size());
    }
    void Close(int fd) override { Closed.push_back(fd); }
    int SgIo(int fd, sg_io_hdr& header) override {
        // The header and CDB are copied before any field is changed, so a test sees exactly what
        // the backend sent.
        Seen = header;
        std::memcpy(SeenCdb, header.cmdp, header.cmd_len);
        SentTo.push_back(NodeOf(fd));
        header.resid = Resid;
        header.status = Status;
        if (!Sense.empty()) {
            // The kernel writes no more sense than the caller made room for.
            const std::size_t length = std::min<std::size_t>(Sense.size(), header.mx_sb_len);
            std::memcpy(header.sbp, Sense.data(), length);
            header.sb_len_wr = static_cast<unsigned char>(length);
            // Set only when sense was given, so a call without sense reports a driver status of
            // zero.
            header.driver_status = 0x08;
        }
        header.host_status = HostStatus;
        const auto identity = Identities.find(NodeOf(fd));
        // Only INQUIRY (0x12), on a node that has an identity, into a buffer of at least 32 bytes
        // gets data; every other command leaves the data buffer as the caller filled it.
        if (header.cmdp[0] == 0x12 && identity != Identities.end() && header.dxfer_len >= 32) {
            // A standard INQUIRY answer: vendor and product from byte 8.
            auto* data = static_cast<unsigned char*>(header.dxferp);
            std::memset(data, 0, header.dxfer_len);
            // Peripheral device type 5, an MMC (CD/DVD) device.
            data[0] = 0x05;
            // At most 24 bytes, the 8-byte vendor and the 16-byte product, so any longer identity
            // string is cut off at 24.
            std::memcpy(data + 8, identity->second.data(),
                        std::min<std::size_t>(identity->second.size(), 24));
        }
        return 0;
    }
    // The path a descriptor of this fake was opened on.
    std::string NodeOf(int fd) const {
        // A descriptor below 41 wraps to a huge index, so the bounds check also turns it into an
        // empty path.
        const std::size_t index = static_cast<std::size_t>(fd - 41);
        return index < Opened.size() ? Opened[index] : std::string();
    }
    unsigned EffectiveUserId() override { return Euid; }
    bool HasRebootCapability() override { return RebootCapability; }
    // Records only whether power-off was asked for and reports success; nothing actually restarts.
    bool RequestRestart(bool powerOff) override {
        Restarts.push_back(powerOff);
        return true;
    }
    std::int64_t MonotonicNanoseconds() override { return Now; }
    // Sleeping moves the virtual clock forward instead of blocking, so polling loops in the
    // backend finish at once.
    void SleepMilliseconds(std::uint32_t ms) override { Now += std::int64_t{ms} * 1'000'000; }
    std::string EnvironmentValue(const std::string& name) override {
        const auto found = Environment.find(name);
        return found != Environment.end() ? found->second : "";
    }
    bool LookUpUser(unsigned uid, std::string& home, unsigned& gid) override {
        const auto found = Homes.find(uid);
        if (found == Homes.end()) {
            return false;
        }
        home = found->second;
        // The gid is always the uid plus 100, so a test can tell from the gid which user lookup
        // was used.
        gid = uid + 100;
        return true;
    }
    int WriteFileAsUser(const std::string& path, const std::string& contents, unsigned uid,
                        unsigned gid) override {
        // Recorded instead of written, so tests read the path, contents and owner from Written.
        Written.push_back({path, contents, uid, gid});
        return 0;
    }

    std::vector<std::string> Opened;
    std::vector<std::string> SentTo;               // the node of each SG_IO, in order
    std::map<std::string, std::string> Identities; // node -> INQUIRY vendor and product
    int OpenFlags = 0;
    // Path to errno; an open on such a path fails with that errno.
    std::map<std::string, int> Refuse;
    std::vector<int> Closed;
    sg_io_hdr Seen{};
    unsigned char SeenCdb[16] = {};
    int Resid = 0;
    unsigned char Status = 0;
    std::vector<unsigned char> Sense;
    unsigned short HostStatus = 0;
    unsigned Euid = 1000;
    bool RebootCapability = false;
    std::vector<bool> Restarts;
    // Starts at one second rather than zero.
    std::int64_t Now = 1'000'000'000;
    std::map<std::string, std::string> Environment;
    // uid 0 and uid 1000 are known users; LookUpUser fails for any other uid unless a test adds
    // it.
    std::map<unsigned, std::string> Homes{{0, "/root"}, {1000, "/home/ann"}};
    struct WrittenFile {
        std::string Path, Contents;
        unsigned Uid, Gid;
    };
    std::vector<WrittenFile> Written;
};

class HostBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drive D: host 1, target 1:0:0:0, block node sr0 and generic node sg1. The second drive
        // has only a block node.
        sys.AddDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, "sr0", "sg1");
        sys.AddDevice("pci0000:00/0000:00:10.0/host3/target3:0:2", "3:0:2:0", 5, "sr1", "");
        // From here on the Windows-style calls go to the host backend, which uses this recorder
        // and the fixture's sysfs tree.
        win32::ActivateBackend(host::MakeHostBackend(calls, sys.Root));
    }

    testsupport::SysfsFixture sys;
    std::shared_ptr<FakeSystemCalls> calls = std::make_shared<FakeSystemCalls>();
};

// Read-write shared access, which is how a drive is opened for pass-through commands.
HANDLE OpenDrive(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST_F(HostBackendTest, OpticalDrivesAreLettersFromD) {
    char roots[64] = {};
    const DWORD length = GetLogicalDriveStringsA(sizeof roots, roots);
    // Eight characters: two roots of four each ("D:\\" plus its NUL), not counting the NUL that
    // ends the list.
    EXPECT_EQ(length, 8u);
    // Nine bytes are compared, so the empty entry that ends the list is checked too.
    EXPECT_EQ(std::string(roots, 9), std::string("D:\\\0E:\\\0\0", 9));
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_NO_ROOT_DIR);
    // Letters start at D, so C: is never an optical drive.
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR);
}

TEST_F(HostBackendTest, OpensTheGenericNodeWhereThereIsOneElseTheBlockNode) {
    HANDLE d = OpenDrive("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    HANDLE e = OpenDrive("\\\\.\\e:");
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    // D has a generic node, so sg1 is opened; E has none, so its block node sr1 is opened.
    EXPECT_EQ(calls->Opened, (std::vector<std::string>{"/dev/sg1", "/dev/sr1"}));
    EXPECT_EQ(calls->OpenFlags, O_RDWR | O_NONBLOCK);
    EXPECT_TRUE(CloseHandle(d));
    EXPECT_TRUE(CloseHandle(e));
    // Each CloseHandle closes one descriptor at the system.
    EXPECT_EQ(calls->Closed.size(), 2u);
}

TEST_F(HostBackendTest, RefusedOpenIsAccessDenied) {
    calls->Refuse["/dev/sg1"] = EACCES;
    EXPECT_EQ(OpenDrive("\\\\.\\D:"), INVALID_HANDLE_VALUE);
    // A refused open becomes ERROR_ACCESS_DENIED.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenDrive("\\\\.\\G:"), INVALID_HANDLE_VALUE);
    // A letter that no drive has fails as file not found, and no open is attempted for it.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Sense is found through SenseInfoOffset, counted from the start of this structure, so it must sit
// after the SPTD in the same buffer.
struct Request {
    SCSI_PASS_THROUGH_DIRECT Sptd;
    ULONG Filler;
    UCHAR Sense[32];
};

TEST_F(HostBackendTest, PassThroughBecomesOneSgIoAndComesBack) {
    HANDLE d = OpenDrive("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    UCHAR data[96] = {};
    Request request{};
    request.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.Sptd.CdbLength = 12;
    request.Sptd.SenseInfoLength = 24;
    request.Sptd.DataIn = SCSI_IOCTL_DATA_IN;
    request.Sptd.DataTransferLength = sizeof data;
    request.Sptd.TimeOutValue = 30;
    request.Sptd.DataBuffer = data;
    request.Sptd.SenseInfoOffset = offsetof(Request, Sense);
    request.Sptd.Cdb[0] = 0x12;
    request.Sptd.Cdb[4] = 96;
    // Of 96 bytes asked for, 60 are left untransferred, so 96 − 60 = 36 should come back as the
    // transfer length.
    calls->Resid = 60;
    calls->Status = 0x02;
    // Descriptor-format sense (0x72): key 5 in byte 1, ASC 0x24 in byte 2.
    calls->Sense = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};

    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(d, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                sizeof request, &returned, nullptr));
    EXPECT_EQ(calls->Seen.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(calls->Seen.dxfer_len, 96u);
    EXPECT_EQ(calls->Seen.dxferp, data);
    // TimeOutValue is in seconds and the sg timeout is in milliseconds: 30 s becomes 30000 ms.
    EXPECT_EQ(calls->Seen.timeout, 30000u);
    EXPECT_EQ(calls->Seen.cmd_len, 12);
    EXPECT_EQ(calls->SeenCdb[0], 0x12);
    EXPECT_EQ(calls->SeenCdb[4], 96);

    EXPECT_EQ(request.Sptd.ScsiStatus, 0x02);
    EXPECT_EQ(request.Sptd.DataTransferLength, 36u);
    // The sense comes back in fixed format: the key in the low nibble of byte 2 and the ASC at
    // byte 12.
    EXPECT_EQ(request.Sense[2] & 0x0F, 0x05);
    EXPECT_EQ(request.Sense[12], 0x24);
    // 18 bytes, the length of fixed-format sense, even though the caller had room for 24.
    EXPECT_EQ(request.Sptd.SenseInfoLength, 18);
    CloseHandle(d);
}

TEST_F(HostBackendTest, TimeOutFailsTheCall) {
    HANDLE d = OpenDrive("\\\\.\\D:");
    Request request{};
    request.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.Sptd.CdbLength = 12;
    request.Sptd.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    // A time-out of zero is sent as 1000 ms, as checked below.
    request.Sptd.TimeOutValue = 0;
    calls->HostStatus = 0x03; // DID_TIME_OUT
    EXPECT_FALSE(DeviceIoControl(d, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                 sizeof request, nullptr, nullptr));
    // A host time-out fails the call with ERROR_SEM_TIMEOUT rather than returning a SCSI status.
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    EXPECT_EQ(calls->Seen.timeout, 1000u);
    // DATA_UNSPECIFIED means no data phase at all.
    EXPECT_EQ(calls->Seen.dxfer_direction, SG_DXFER_NONE);
    CloseHandle(d);
}

TEST_F(HostBackendTest, AddressComesFromSysfs) {
    HANDLE e = OpenDrive("\\\\.\\E:");
    SCSI_ADDRESS address{};
    ASSERT_TRUE(DeviceIoControl(e, IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address, sizeof address,
                                nullptr, nullptr));
    // Length is the size of SCSI_ADDRESS.
    EXPECT_EQ(address.Length, 8u);
    EXPECT_EQ(address.PortNumber, 1); // host 3 is the second of the hosts 1 and 3
    EXPECT_EQ(address.PathId, 0);
    // PathId, TargetId and Lun are taken from the channel, target and LUN of the drive's H:C:T:L
    // "3:0:2:0".
    EXPECT_EQ(address.TargetId, 2);
    EXPECT_EQ(address.Lun, 0);
    CloseHandle(e);
}

// Linux numbers its SCSI hosts system-wide and never reuses a number soon, so
// a USB drive plugged in a dozen times sits on host 16 or above. Windows
// numbers ports densely from 0; a port of 16 or more would push the drive
// out of the program's sorted table.
TEST(HostBackendPorts, PortIsTheRankOfTheHostAmongTheScannedHosts) {
    testsupport::SysfsFixture sys;
    struct Drive {
        const char* Parents;
        const char* Hctl;
        const char* Block;
        const char* Root;
        SCSI_ADDRESS Expected;
    };
    // The hosts seen are 3, 16, 40 and 300, so their ranks are 0, 1, 2 and 3. For example
    // "40:1:0:0" gives port 2, path 1, target 0, LUN 0, and both drives on host 16 share port 1.
    const Drive drives[] = {
        {"usb1/1-1/1-1:1.0/host16/target16:0:0", "16:0:0:0", "sr0", "\\\\.\\D:", {8, 1, 0, 0, 0}},
        {"pci0000:00/0000:00:1f.2/ata4/host3/target3:0:1", "3:0:1:0", "sr1", "\\\\.\\E:", {8, 0, 0, 1, 0}},
        {"pci0000:00/0000:00:10.0/host40/target40:1:0", "40:1:0:0", "sr2", "\\\\.\\F:", {8, 2, 1, 0, 0}},
        {"usb1/1-1/1-1:1.0/host16/target16:0:1", "16:0:1:2", "sr3", "\\\\.\\G:", {8, 1, 0, 1, 2}},
        {"usb2/2-1/2-1:1.0/host300/target300:0:0", "300:0:0:0", "sr4", "\\\\.\\H:", {8, 3, 0, 0, 0}},
    };
    for (const Drive& d : drives) {
        sys.AddDevice(d.Parents, d.Hctl, 5, d.Block, "");
    }
    // A fresh recorder, because this test only reads addresses.
    win32::ActivateBackend(host::MakeHostBackend(std::make_shared<FakeSystemCalls>(), sys.Root));
    char roots[64] = {};
    // The drives are listed before any of them is opened, so that each root in the table has a
    // drive.
    ASSERT_NE(GetLogicalDriveStringsA(sizeof roots, roots), 0u);
    for (const Drive& d : drives) {
        SCOPED_TRACE(d.Hctl);
        HANDLE handle = OpenDrive(d.Root);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        SCSI_ADDRESS address{};
        ASSERT_TRUE(DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address,
                                    sizeof address, nullptr, nullptr));
        EXPECT_EQ(address.Length, d.Expected.Length);
        EXPECT_EQ(address.PortNumber, d.Expected.PortNumber);
        EXPECT_EQ(address.PathId, d.Expected.PathId);
        EXPECT_EQ(address.TargetId, d.Expected.TargetId);
        EXPECT_EQ(address.Lun, d.Expected.Lun);
        CloseHandle(handle);
    }
}

// The whole way from sysfs to the program's drive table: a drive on host 16
// is listed, ordered after the drive on host 3.
TEST(HostBackendPorts, DriveOnAHighHostIsInTheDriveTable) {
    testsupport::SysfsFixture sys;
    sys.AddDevice("usb1/1-1/1-1:1.0/host16/target16:0:0", "16:0:0:0", 5, "sr0", "sg2");
    sys.AddDevice("pci0000:00/0000:00:1f.2/ata4/host3/target3:0:0", "3:0:0:0", 5, "sr1", "sg1");
    auto calls = std::make_shared<FakeSystemCalls>();
    // 24 bytes are used: the vendor, then a 16-byte product. Of "USB WRITER 16" and four blanks,
    // only three blanks fit, giving "USB WRITER 16   ".
    calls->Identities["/dev/sg2"] = "USBMAKERUSB WRITER 16    ";
    calls->Identities["/dev/sg1"] = "ATAMAKERATA WRITER 3     ";
    win32::ActivateBackend(host::MakeHostBackend(calls, sys.Root));

    AtapiDevice device;

    ASSERT_EQ(device.GetDriveCount(), 2);
    const DriveRecord* first = device.GetDriveRecord(0);
    const DriveRecord* second = device.GetDriveRecord(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The table is ordered by port: host 3 has rank 0, so its drive comes first although its
    // letter is E.
    EXPECT_EQ(std::string(first->ProductId), "ATA WRITER 3    ");
    EXPECT_EQ(std::string(first->RootPath), "E:\\");
    EXPECT_EQ(first->HostAdapter, 0);
    EXPECT_EQ(std::string(second->ProductId), "USB WRITER 16   ");
    EXPECT_EQ(std::string(second->RootPath), "D:\\");
    // HostAdapter holds the port rank, 1 for host 16, never the kernel's number 16.
    EXPECT_EQ(second->HostAdapter, 1);
}

// A drive that goes and comes back (a USB drive does after a firmware
// commit) gets new numbers; the kernel hands its old node numbers to
// whatever comes next. The table entry made from the earlier scan must not
// reach another drive through them.
TEST_F(HostBackendTest, OpenFailsWhenTheNodeNowBelongsToAnotherDevice) {
    char roots[64] = {};
    // The first scan gives D to the drive on sr0/sg1.
    ASSERT_NE(GetLogicalDriveStringsA(sizeof roots, roots), 0u);
    sys.RemoveDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", "sr0", "sg1");
    // sg1 is reused by a different device, on host 7.
    sys.AddDevice("usb1/1-1/1-1:1.0/host7/target7:0:0", "7:0:0:0", 5, "sr0", "sg1");

    EXPECT_EQ(OpenDrive("\\\\.\\D:"), INVALID_HANDLE_VALUE);
    // The backend opened sg1 as descriptor 41, found that the node now belongs to another device,
    // and closed it again.
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The node was opened and is let go again at once; nothing was sent.
    ASSERT_EQ(calls->Opened, std::vector<std::string>{"/dev/sg1"});
    EXPECT_EQ(calls->Closed, std::vector<int>{41});
    EXPECT_TRUE(calls->SentTo.empty());
}

TEST_F(HostBackendTest, LettersStayWithTheirDrivesAcrossScans) {
    char roots[64] = {};
    ASSERT_NE(GetLogicalDriveStringsA(sizeof roots, roots), 0u);
    // The first drive goes; the kernel's order now starts with the second.
    sys.RemoveDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", "sr0", "sg1");
    // D's drive is gone, so opening D fails.
    EXPECT_EQ(OpenDrive("\\\\.\\D:"), INVALID_HANDLE_VALUE);

    // It comes back as a new device; a new scan lists it under a letter of
    // its own, and D: leads nowhere rather than to the other drive.
    sys.AddDevice("usb1/1-1/1-1:1.0/host7/target7:0:0", "7:0:0:0", 5, "sr0", "sg1");
    // The rescan keeps E for sr1 and gives the new device F; D is left unused.
    ASSERT_EQ(GetLogicalDriveStringsA(sizeof roots, roots), 8u);
    EXPECT_EQ(std::string(roots, 9), std::string("E:\\\0F:\\\0\0", 9));
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(OpenDrive("\\\\.\\D:"), INVALID_HANDLE_VALUE);

    HANDLE e = OpenDrive("\\\\.\\E:");
    HANDLE f = OpenDrive("\\\\.\\F:");
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The first attempt on D: met the node gone; the scan then gave it none.
    EXPECT_EQ(calls->Opened, (std::vector<std::string>{"/dev/sg1", "/dev/sr1", "/dev/sg1"}));
    CloseHandle(e);
    CloseHandle(f);
}

// Fixed-format sense of a drive that says more than 18 bytes: the caller
// gets as much of it as the kernel wrote and its sense area holds.
TEST_F(HostBackendTest, SenseComesBackAsTheKernelWroteItUpToTheCallersArea) {
    struct Case {
        const char* Name;
        std::size_t Written;
        UCHAR CallersRoom;
        UCHAR Expected;
    };
    // The caller gets min(written, room): 24 into 20 gives 20, and 14 into 24 gives 14. That is
    // less than the 18 bytes of fixed format, so nothing is padded.
    const Case cases[] = {
        {"24 bytes into 24", 24, 24, 24},
        {"24 bytes into 20", 24, 20, 20},
        {"32 bytes into 32", 32, 32, 32},
        {"14 bytes into 24", 14, 24, 14},
    };
    HANDLE d = OpenDrive("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        calls->Status = 0x02;
        calls->Sense.assign(c.Written, 0);
        calls->Sense[0] = 0x70;
        calls->Sense[2] = 0x03; // MEDIUM ERROR
        // Additional sense length, the bytes after byte 7: 24 written gives 16.
        calls->Sense[7] = static_cast<unsigned char>(c.Written - 8);
        for (std::size_t i = 12; i < c.Written; ++i) {
            // Distinct bytes from 12 on, so a shift or a truncation in the copy shows up.
            calls->Sense[i] = static_cast<unsigned char>(0xA0 + i);
        }
        Request request{};
        // 0xEE marks bytes the backend must not touch.
        std::memset(request.Sense, 0xEE, sizeof request.Sense);
        request.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
        request.Sptd.CdbLength = 12;
        request.Sptd.SenseInfoLength = c.CallersRoom;
        request.Sptd.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
        request.Sptd.TimeOutValue = 10;
        request.Sptd.SenseInfoOffset = offsetof(Request, Sense);
        ASSERT_TRUE(DeviceIoControl(d, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                    sizeof request, nullptr, nullptr));
        EXPECT_EQ(request.Sptd.SenseInfoLength, c.Expected);
        EXPECT_EQ(std::vector<UCHAR>(request.Sense, request.Sense + c.Expected),
                  std::vector<UCHAR>(calls->Sense.begin(), calls->Sense.begin() + c.Expected));
        if (c.Expected < sizeof request.Sense) {
            EXPECT_EQ(request.Sense[c.Expected], 0xEE) << "written past what was reported";
        }
    }
    CloseHandle(d);
}

// The program decides on the sense key alone. A status other than GOOD that
// brings no sense key back must therefore never reach it as a delivered
// command, or a busy or reserved drive would "accept" every WRITE BUFFER.
TEST_F(HostBackendTest, StatusOtherThanGoodWithoutASenseKeyFailsTheCall) {
    struct Case {
        const char* Name;
        unsigned char Status;
        std::vector<unsigned char> Sense;
        bool Delivered;
        DWORD Error;
    };
    // Key ILLEGAL REQUEST (5) at byte 2, ASC 0x24 at byte 12, additional length 10, which makes 18
    // bytes in all.
    const std::vector<unsigned char> illegalRequest = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
    // Well-formed sense whose key is NO SENSE (0), which gives the program nothing to decide on.
    const std::vector<unsigned char> noSenseKey = {0x70, 0, 0x00, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0};
    // Only GOOD and CHECK CONDITION with a real key are delivered. BUSY, RESERVATION CONFLICT and
    // TASK SET FULL fail as ERROR_BUSY; every other failure is ERROR_IO_DEVICE.
    const Case cases[] = {
        {"GOOD", 0x00, {}, true, ERROR_SUCCESS},
        {"CHECK CONDITION with sense", 0x02, illegalRequest, true, ERROR_SUCCESS},
        {"CHECK CONDITION whose sense never came", 0x02, {}, false, ERROR_IO_DEVICE},
        {"CHECK CONDITION with key NO SENSE", 0x02, noSenseKey, false, ERROR_IO_DEVICE},
        {"BUSY", 0x08, {}, false, ERROR_BUSY},
        {"RESERVATION CONFLICT", 0x18, {}, false, ERROR_BUSY},
        {"TASK SET FULL", 0x28, {}, false, ERROR_BUSY},
        {"TASK ABORTED", 0x40, {}, false, ERROR_IO_DEVICE},
    };
    HANDLE d = OpenDrive("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        calls->Status = c.Status;
        calls->Sense = c.Sense;
        UCHAR chunk[2048] = {};
        Request request{};
        request.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
        request.Sptd.CdbLength = 12;
        request.Sptd.SenseInfoLength = 24;
        request.Sptd.DataIn = SCSI_IOCTL_DATA_OUT;
        request.Sptd.DataTransferLength = sizeof chunk;
        request.Sptd.DataBuffer = chunk;
        request.Sptd.TimeOutValue = 30;
        request.Sptd.SenseInfoOffset = offsetof(Request, Sense);
        request.Sptd.Cdb[0] = 0x3B; // WRITE BUFFER
        // Cleared first, so the delivered cases show that the backend sets no error of its own.
        SetLastError(ERROR_SUCCESS);
        const BOOL delivered = DeviceIoControl(d, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                               &request, sizeof request, nullptr, nullptr);
        EXPECT_EQ(delivered != FALSE, c.Delivered);
        EXPECT_EQ(GetLastError(), c.Error);
    }
    CloseHandle(d);
}

// The ASPI manager over this system: it looks the drives up when its
// adapters are asked for, not at every request, and keeps the drive it
// opened for the requests that follow.
TEST(HostBackendAspi, LooksDrivesUpPerAdapterInquiryAndKeepsItsHandles) {
    // Hosts 0 and 1, whose ranks are their numbers.
    testsupport::SysfsFixture sys;
    sys.AddDevice("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0", "0:0:0:0", 5, "sr0", "sg0");
    // The drive at 1:0:2:0 has no generic node, so its block node sr1 is used.
    sys.AddDevice("pci0000:00/0000:00:10.0/host1/target1:0:2", "1:0:2:0", 5, "sr1", "");
    auto calls = std::make_shared<FakeSystemCalls>();
    win32::ActivateBackend(host::MakeHostBackend(calls, sys.Root));

    // The ASPI library is loaded through the Windows-style API, so its calls also go to the host
    // backend.
    HMODULE library = LoadLibraryA("WNASPI32");
    ASSERT_NE(library, nullptr);
    auto send = reinterpret_cast<SendASPI32CommandFn>(GetProcAddress(library, "SendASPI32Command"));
    ASSERT_NE(send, nullptr);
    const auto inquireAdapter = [&](BYTE adapter) {
        SRB_HAInquiry inquiry{};
        inquiry.SRB_Cmd = SC_HA_INQUIRY;
        inquiry.SRB_HaId = adapter;
        send(&inquiry);
        return inquiry;
    };
    const auto deviceType = [&] {
        SRB_GDEVBlock block{};
        block.SRB_Cmd = SC_GET_DEV_TYPE;
        block.SRB_HaId = 1;
        block.SRB_Target = 2;
        send(&block);
        return block.SRB_Status;
    };
    const auto testUnitReady = [&] {
        SRB_ExecSCSICmd srb{};
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = 1;
        srb.SRB_Target = 2;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = 12;
        send(&srb);
        return srb.SRB_Status;
    };

    // The first adapter inquiry does the lookup: two hosts give two adapters.
    const SRB_HAInquiry first = inquireAdapter(0);
    EXPECT_EQ(first.SRB_Status, SS_COMP);
    EXPECT_EQ(first.HA_Count, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(testUnitReady(), SS_COMP);
    }
    // Three commands to adapter 1, target 2 open sr1 once and send all three through that one
    // descriptor.
    EXPECT_EQ(calls->Opened, std::vector<std::string>{"/dev/sr1"});
    EXPECT_EQ(calls->SentTo, (std::vector<std::string>{"/dev/sr1", "/dev/sr1", "/dev/sr1"}));

    // Until the adapters are asked again, the manager answers from what it
    // found; then the drive is gone and its handle let go.
    sys.RemoveDevice("pci0000:00/0000:00:10.0/host1/target1:0:2", "1:0:2:0", "sr1", "");
    // Without a new adapter inquiry the manager does not look again, so the removed drive is still
    // reported.
    EXPECT_EQ(deviceType(), SS_COMP);
    EXPECT_EQ(inquireAdapter(0).HA_Count, 1);
    // The new inquiry finds one host and closes descriptor 41, the handle kept for sr1.
    EXPECT_EQ(calls->Closed, std::vector<int>{41});
    // Only adapter 0 remains, so adapter 1 is no longer a valid host adapter.
    EXPECT_EQ(deviceType(), SS_INVALID_HA);
    EXPECT_EQ(testUnitReady(), SS_NO_DEVICE);
    // No new open was attempted for the missing drive.
    EXPECT_EQ(calls->Opened.size(), 1u);
    FreeLibrary(library);
}

TEST_F(HostBackendTest, AdministratorIsRoot) {
    // Administrator means effective uid 0; the recorder's default uid is 1000.
    EXPECT_EQ(win32::ActiveBackend().UserIsAdministrator(), false);
    calls->Euid = 0;
    EXPECT_EQ(win32::ActiveBackend().UserIsAdministrator(), true);
}

TEST_F(HostBackendTest, RestartNeedsTheRebootCapability) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges{};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;

    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // Without the reboot capability the shutdown privilege is reported as not assigned.
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    // The failed ExitWindowsEx never reached RequestRestart.
    EXPECT_TRUE(calls->Restarts.empty());

    calls->RebootCapability = true;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    // EWX_REBOOT asks for a restart, not a power-off, so the one recorded request is false.
    EXPECT_EQ(calls->Restarts, std::vector<bool>{false});
    CloseHandle(token);
}

} // namespace

namespace {

// RunOnce on a Linux desktop: an autostart entry of the user who started the
// program, which removes itself and runs the command through pkexec.
TEST_F(HostBackendTest, RunOnceBecomesAnAutostartEntryOfTheDesktopUser) {
    struct Case {
        const char* Name;
        std::map<std::string, std::string> Environment;
        std::string ExpectedPath;
        unsigned ExpectedUid;
    };
    // PKEXEC_UID takes precedence over SUDO_UID. With neither, the entry goes to the effective
    // user, root, under /root.
    const Case cases[] = {
        {"pkexec",
         {{"PKEXEC_UID", "1000"}, {"SUDO_UID", "0"}},
         "/home/ann/.config/autostart/varnex-runonce-QKFWUpdate.desktop",
         1000},
        {"sudo",
         {{"SUDO_UID", "1000"}},
         "/home/ann/.config/autostart/varnex-runonce-QKFWUpdate.desktop",
         1000},
        {"neither: root's own", {}, "/root/.config/autostart/varnex-runonce-QKFWUpdate.desktop", 0},
    };
    for (const Case& c : cases) {
        calls->Euid = 0;
        calls->Environment = c.Environment;
        calls->Written.clear();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                  0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << c.Name;
        // The quoted program path contains a blank and a '$', which must stay one argument and
        // must not expand.
        const char value[] = "\"/opt/my tools/varnex $HOME\" /QKCHECK 0 RI02";
        ASSERT_EQ(
            RegSetValueExA(key, "QKFWUpdate", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
        RegCloseKey(key);
        // Each RegSetValueExA on the RunOnce key writes exactly one autostart file.
        ASSERT_EQ(calls->Written.size(), 1u) << c.Name;
        const auto& file = calls->Written[0];
        EXPECT_EQ(file.Path, c.ExpectedPath) << c.Name;
        EXPECT_EQ(file.Uid, c.ExpectedUid) << c.Name;
        // Owned by the desktop user, with the recorder's gid (uid + 100), so that user's session
        // can read it and remove it.
        EXPECT_EQ(file.Gid, c.ExpectedUid + 100) << c.Name;
        // The path with its blank and its '$' stays one word, escaped for the
        // entry's Exec key; the script removes the entry before pkexec runs.
        const std::string exec =
            "Exec=/bin/sh -c \"rm -f -- \\\\\"\\\\$0\\\\\"; exec /usr/bin/pkexec \\\\\"\\\\$@\\\\\"\" \"" +
            c.ExpectedPath + "\" \"/opt/my tools/varnex \\\\$HOME\" \"/QKCHECK\" \"0\" \"RI02\"\n";
        EXPECT_NE(file.Contents.find(exec), std::string::npos) << file.Contents;
        EXPECT_TRUE(file.Contents.starts_with("[Desktop Entry]\nType=Application\n"));
    }
}

TEST_F(HostBackendTest, OtherRegistryKeysAndBadUserIdsAreRefused) {
    calls->Euid = 0;
    HKEY key = nullptr;
    // Only the RunOnce key can be created; any other key is denied.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnex", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_ACCESS_DENIED);
    // A user id followed by other text is not accepted as a uid.
    calls->Environment = {{"PKEXEC_UID", "1000; rm -rf /"}};
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char value[] = "varnex /QKCHECK 0 RI02";
    EXPECT_NE(
        RegSetValueExA(key, "QKFWUpdate", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
        ERROR_SUCCESS);
    // A uid that the user lookup cannot find has no home to hold the entry.
    calls->Environment = {{"PKEXEC_UID", "4242"}}; // no such user
    EXPECT_NE(
        RegSetValueExA(key, "QKFWUpdate", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // Neither refused value produced a file.
    EXPECT_TRUE(calls->Written.empty());
}

// Root keeps the history with the system's state; any other user in the XDG
// state folder, which a relative XDG_STATE_HOME does not name.
TEST(HostBackend, HistoryFolderFollowsTheUserAndTheXdgStateFolder) {
    struct Case {
        const char* Name;
        unsigned Euid;
        const char* XdgStateHome;
        const char* Home;
        const char* Expected;
    };
    // Root always uses /var/lib and ignores XDG_STATE_HOME. Other users use XDG_STATE_HOME only
    // when it is absolute, otherwise HOME/.local/state. Without HOME the user database's home is
    // used, and a uid with no home at all gets an empty path.
    const Case cases[] = {
        {"root", 0, "/home/ann/.state", "/root", "/var/lib/varnex"},
        {"XDG_STATE_HOME", 1000, "/home/ann/.state", "/home/ann", "/home/ann/.state/varnex"},
        {"no XDG_STATE_HOME", 1000, "", "/home/ann", "/home/ann/.local/state/varnex"},
        {"relative XDG_STATE_HOME", 1000, "state", "/home/ann", "/home/ann/.local/state/varnex"},
        {"no HOME: the user database", 1000, "", "", "/users/1000/.local/state/varnex"},
        {"no home at all", 1001, "", "", ""},
    };
    // No drives are added; only the history folder is looked at.
    testsupport::SysfsFixture sys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto calls = std::make_shared<FakeSystemCalls>();
        calls->Euid = c.Euid;
        if (c.XdgStateHome[0] != '\0') {
            calls->Environment["XDG_STATE_HOME"] = c.XdgStateHome;
        }
        if (c.Home[0] != '\0') {
            calls->Environment["HOME"] = c.Home;
        }
        // Replaces uid 1000's database home, so the "no HOME" case can be told apart from the HOME
        // value "/home/ann".
        calls->Homes[1000] = "/users/1000";
        const auto backend = host::MakeHostBackend(calls, sys.Root);
        EXPECT_EQ(backend->HistoryFolder(), std::filesystem::path(c.Expected));
    }
}

} // namespace
