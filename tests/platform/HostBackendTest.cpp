// The host backend behind the Windows calls, with the system calls replaced
// by a recording fake: what the program's requests become on Linux and how
// the answers come back. No test here can reach a real device or restart.

#include "platform/host/HostBackend.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Api.h"
#include "tests/platform/SysfsFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <scsi/sg.h>

namespace {

class FakeSystemCalls final : public host::SystemCalls {
public:
    int Open(const std::string& path, int flags) override {
        Opened.push_back(path);
        OpenFlags = flags;
        const auto refusal = Refuse.find(path);
        if (refusal != Refuse.end()) {
            return -refusal->second;
        }
        return 40 + static_cast<int>(Opened.size());
    }
    void Close(int fd) override { Closed.push_back(fd); }
    int SgIo(int, sg_io_hdr& header) override {
        Seen = header;
        std::memcpy(SeenCdb, header.cmdp, header.cmd_len);
        header.resid = Resid;
        header.status = Status;
        if (!Sense.empty()) {
            std::memcpy(header.sbp, Sense.data(), Sense.size());
            header.sb_len_wr = static_cast<unsigned char>(Sense.size());
            header.driver_status = 0x08;
        }
        header.host_status = HostStatus;
        return 0;
    }
    unsigned EffectiveUserId() override { return Euid; }
    bool HasRebootCapability() override { return RebootCapability; }
    bool RequestRestart(bool powerOff) override {
        Restarts.push_back(powerOff);
        return true;
    }
    std::int64_t MonotonicNanoseconds() override { return Now; }
    void SleepMilliseconds(std::uint32_t ms) override { Now += std::int64_t{ms} * 1'000'000; }

    std::vector<std::string> Opened;
    int OpenFlags = 0;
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
    std::int64_t Now = 1'000'000'000;
};

class HostBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys.AddDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, "sr0", "sg1");
        sys.AddDevice("pci0000:00/0000:00:10.0/host3/target3:0:2", "3:0:2:0", 5, "sr1", "");
        win32::ActivateBackend(host::MakeHostBackend(calls, sys.Root));
    }

    testsupport::SysfsFixture sys;
    std::shared_ptr<FakeSystemCalls> calls = std::make_shared<FakeSystemCalls>();
};

HANDLE OpenDrive(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST_F(HostBackendTest, OpticalDrivesAreLettersFromD) {
    char roots[64] = {};
    const DWORD length = GetLogicalDriveStringsA(sizeof roots, roots);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::string(roots, 9), std::string("D:\\\0E:\\\0\0", 9));
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR);
}

TEST_F(HostBackendTest, OpensTheGenericNodeWhereThereIsOneElseTheBlockNode) {
    HANDLE d = OpenDrive("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    HANDLE e = OpenDrive("\\\\.\\e:");
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    EXPECT_EQ(calls->Opened, (std::vector<std::string>{"/dev/sg1", "/dev/sr1"}));
    EXPECT_EQ(calls->OpenFlags, O_RDWR | O_NONBLOCK);
    EXPECT_TRUE(CloseHandle(d));
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_EQ(calls->Closed.size(), 2u);
}

TEST_F(HostBackendTest, RefusedOpenIsAccessDenied) {
    calls->Refuse["/dev/sg1"] = EACCES;
    EXPECT_EQ(OpenDrive("\\\\.\\D:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenDrive("\\\\.\\G:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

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
    calls->Resid = 60;
    calls->Status = 0x02;
    calls->Sense = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};

    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(d, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                sizeof request, &returned, nullptr));
    EXPECT_EQ(calls->Seen.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(calls->Seen.dxfer_len, 96u);
    EXPECT_EQ(calls->Seen.dxferp, data);
    EXPECT_EQ(calls->Seen.timeout, 30000u);
    EXPECT_EQ(calls->Seen.cmd_len, 12);
    EXPECT_EQ(calls->SeenCdb[0], 0x12);
    EXPECT_EQ(calls->SeenCdb[4], 96);

    EXPECT_EQ(request.Sptd.ScsiStatus, 0x02);
    EXPECT_EQ(request.Sptd.DataTransferLength, 36u);
    EXPECT_EQ(request.Sense[2] & 0x0F, 0x05);
    EXPECT_EQ(request.Sense[12], 0x24);
    EXPECT_EQ(request.Sptd.SenseInfoLength, 18);
    CloseHandle(d);
}

TEST_F(HostBackendTest, TimeOutFailsTheCall) {
    HANDLE d = OpenDrive("\\\\.\\D:");
    Request request{};
    request.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.Sptd.CdbLength = 12;
    request.Sptd.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    request.Sptd.TimeOutValue = 0;
    calls->HostStatus = 0x03; // DID_TIME_OUT
    EXPECT_FALSE(DeviceIoControl(d, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                                 sizeof request, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    EXPECT_EQ(calls->Seen.timeout, 1000u);
    EXPECT_EQ(calls->Seen.dxfer_direction, SG_DXFER_NONE);
    CloseHandle(d);
}

TEST_F(HostBackendTest, AddressComesFromSysfs) {
    HANDLE e = OpenDrive("\\\\.\\E:");
    SCSI_ADDRESS address{};
    ASSERT_TRUE(DeviceIoControl(e, IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address, sizeof address,
                                nullptr, nullptr));
    EXPECT_EQ(address.Length, 8u);
    EXPECT_EQ(address.PortNumber, 3);
    EXPECT_EQ(address.PathId, 0);
    EXPECT_EQ(address.TargetId, 2);
    EXPECT_EQ(address.Lun, 0);
    CloseHandle(e);
}

TEST_F(HostBackendTest, AdministratorIsRoot) {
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
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_TRUE(calls->Restarts.empty());

    calls->RebootCapability = true;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_EQ(calls->Restarts, std::vector<bool>{false});
    CloseHandle(token);
}

} // namespace
