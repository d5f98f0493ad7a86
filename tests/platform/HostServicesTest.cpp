// The host's folders, service database and CD-ROM devices behind the
// Windows calls, with the system calls replaced by a recording stand-in and
// the folders moved into a test folder: no test here writes the real sysfs
// or the installation's folders.

#include "platform/host/HostBackend.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Api.h"
#include "tests/platform/SysfsFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every call fails or answers with a neutral value, except the sysfs write, which records "path <-
// value" and reports success. Open always returns -ENOENT, so no device node is ever opened, and
// the only trace the backend's system calls leave is the list of sysfs writes.
class RecordingCalls final : public host::SystemCalls {
public:
    int Open(const std::string&, int) override { return -ENOENT; }
    void Close(int) override {}
    int SgIo(int, sg_io_hdr&) override { return -ENODEV; }
    unsigned EffectiveUserId() override { return 0; }
    bool HasRebootCapability() override { return false; }
    bool RequestRestart(bool) override { return false; }
    std::int64_t MonotonicNanoseconds() override { return 0; }
    std::string EnvironmentValue(const std::string&) override { return {}; }
    bool LookUpUser(unsigned, std::string&, unsigned&) override { return false; }
    int WriteFileAsUser(const std::string&, const std::string&, unsigned, unsigned) override {
        return -EPERM;
    }
    void SleepMilliseconds(std::uint32_t) override {}
    int WriteSysfsAttribute(const std::string& path, const std::string& value) override {
        // The "path <- value" form is what the property-change test compares, entry by entry and
        // in order.
        Writes.push_back(path + " <- " + value);
        return 0;
    }
    std::vector<std::string> Writes;
};

class HostServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps the base folder apart from concurrent runs of the suite. The
        // remove_all that follows clears anything a crashed earlier run left behind.
        Base =
            std::filesystem::temp_directory_path() / ("varnex-host-services-" + std::to_string(::getpid()));
        std::filesystem::remove_all(Base);
        // Only the temporary base is made here. "lib" and "state" are left for the backend to
        // create, and the service test checks the mode it gives "state".
        std::filesystem::create_directories(Base / "tmp");
        Folders.System = Base / "lib";
        Folders.State = Base / "state";
        Folders.TempBase = Base / "tmp";
        Folders.TrustBoundary = Base;
        // The second device has an empty sg name. The property-change test still expects it
        // enumerated, unbound and bound, by its SCSI address like the first.
        Sys.AddDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, "sr0", "sg1");
        Sys.AddDevice("pci0000:00/0000:00:10.0/host3/target3:0:2", "3:0:2:0", 5, "sr1", "");
        // The backend gets the same RecordingCalls object the fixture holds, so the tests can read
        // Calls->Writes after driving the Windows calls.
        win32::ActivateBackend(host::MakeHostBackend(Calls, Sys.Root, Folders));
    }
    void TearDown() override {
        // The backend is deactivated before the folders are removed. The first test shows that
        // deactivation also deletes the private temp folder.
        win32::ActivateBackend(nullptr);
        std::filesystem::remove_all(Base);
    }

    std::filesystem::path Base;
    host::HostFolders Folders;
    testsupport::SysfsFixture Sys;
    // The object is held by a shared_ptr so it can be handed to the backend and still be read
    // here.
    std::shared_ptr<RecordingCalls> Calls = std::make_shared<RecordingCalls>();
};

// A missing file yields an empty string instead of an exception, so a failed EXPECT_EQ shows the
// difference.
std::string Text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(HostServices, TheSystemFolderIsTheInstallationsAndTheTempFolderIsPrivate) {
    char system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
    // The Windows path is upper-case with backslashes. The check below expects it under
    // Folders.System as lower-case "drivers/zrz.sys", so case and separators are mapped.
    const std::string driver = std::string(system) + "\\DRIVERS\\ZRZ.SYS";
    HANDLE file =
        CreateFileA(driver.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "module", 6, &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(Text(Folders.System / "drivers" / "zrz.sys"), "module");

    char temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    // The name is appended directly, so the returned temp path must already end in a separator.
    const std::string copy = std::string(temp) + "ZRZ.SYS";
    ASSERT_TRUE(CopyFileA(driver.c_str(), copy.c_str(), FALSE));
    // The copy sits in a folder of its own below the temporary base that
    // only this user may enter.
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(Folders.TempBase)) {
        made.push_back(entry.path());
    }
    // Exactly one entry is expected under the temporary base: the process's private folder, whose
    // name is not known in advance.
    ASSERT_EQ(made.size(), 1u);
    struct stat status {};
    ASSERT_EQ(::stat(made[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Inside the private folder the Windows temp path maps to "temp", and the file name is
    // lower-cased as in the system folder.
    EXPECT_EQ(Text(made[0] / "temp" / "zrz.sys"), "module");
    // It goes with the process.
    win32::ActivateBackend(nullptr);
    EXPECT_FALSE(std::filesystem::exists(made[0]));
}

TEST_F(HostServices, TheServiceDatabaseIsAnOwnerOnlyStateFile) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = CreateServiceA(
        manager, "ZRZ", "Driver", SERVICE_ALL_ACCESS, SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START,
        SERVICE_ERROR_IGNORE, "System32\\Drivers\\zrz.sys", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    // The first service's handle is already closed, yet the same name is refused, so the database,
    // not the open handle, holds the service.
    EXPECT_EQ(CreateServiceA(manager, "ZRZ", "Driver", SERVICE_ALL_ACCESS, SERVICE_FILE_SYSTEM_DRIVER,
                             SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, "System32\\Drivers\\zrz.sys",
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
    CloseServiceHandle(manager);
    struct stat status {};
    ASSERT_EQ(::stat((Folders.State / "services.json").c_str(), &status), 0);
    // The state file is readable only by its owner (0600), and the folder holding it can be
    // entered only by its owner (0700).
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Folders.State.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(HostServices, StoppingAndStartingACdromDeviceUnbindsAndBindsItFromSr) {
    HMODULE module = LoadLibraryA("setupapi.dll");
    auto getClassDevs =
        reinterpret_cast<SetupDiGetClassDevsAFn>(GetProcAddress(module, "SetupDiGetClassDevsA"));
    auto enumDevice =
        reinterpret_cast<SetupDiEnumDeviceInfoFn>(GetProcAddress(module, "SetupDiEnumDeviceInfo"));
    auto setParams = reinterpret_cast<SetupDiSetClassInstallParamsAFn>(
        GetProcAddress(module, "SetupDiSetClassInstallParamsA"));
    auto call =
        reinterpret_cast<SetupDiCallClassInstallerFn>(GetProcAddress(module, "SetupDiCallClassInstaller"));
    const HDEVINFO set = getClassDevs(&GUID_DEVINTERFACE_CDROM, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA devices[2] = {};
    // cbSize must be set before each enumeration. Indices 0 and 1 follow the order the fixture
    // added the devices.
    for (DWORD i = 0; i < 2; ++i) {
        devices[i].cbSize = sizeof(SP_DEVINFO_DATA);
        ASSERT_TRUE(enumDevice(set, i, &devices[i]));
    }
    // Both devices are stopped before either is started, so the expected writes are two unbinds
    // followed by two binds, each pair in enumeration order.
    for (const DWORD state : {DICS_STOP, DICS_START}) {
        for (SP_DEVINFO_DATA& device : devices) {
            SP_PROPCHANGE_PARAMS change{
                {sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, state, DICS_FLAG_CONFIGSPECIFIC, 0};
            ASSERT_TRUE(setParams(set, &device, &change.ClassInstallHeader, sizeof change));
            ASSERT_TRUE(call(DIF_PROPERTYCHANGE, set, &device));
        }
    }
    // The driver path lies under the fixture's sysfs root, so the expected writes never name the
    // real sysfs.
    const std::string sr = (Sys.Root / "bus/scsi/drivers/sr").string();
    EXPECT_EQ(Calls->Writes, (std::vector<std::string>{sr + "/unbind <- 1:0:0:0", sr + "/unbind <- 3:0:2:0",
                                                       sr + "/bind <- 1:0:0:0", sr + "/bind <- 3:0:2:0"}));
}

} // namespace
