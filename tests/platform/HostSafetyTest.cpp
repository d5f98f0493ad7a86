// What keeps an update safe on the real Linux system, with the system calls
// replaced by a recording fake and sysfs and /proc by fixture trees: the
// lock against sleep asked of logind and given back, the drive's block node
// held exclusively, where a drive's disc is mounted, and the power supply.

#include "platform/host/HostBackend.h"
#include "platform/host/PowerSupplies.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Api.h"
#include "tests/platform/SysfsFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the host's system calls and records what the backend asks of them, so the tests
// can check which nodes were opened with which flags, which descriptors were closed and what was
// asked of logind.
class FakeSystemCalls final : public host::SystemCalls {
public:
    int Open(const std::string& path, int flags) override {
        Opened.push_back({path, flags});
        const auto refusal = Refuse.find(path);
        // A path listed in Refuse fails with its errno negated. Any other path gets 40 plus the
        // count of opens so far, counting refused ones, so a test's first open gets 41 and its
        // second gets 42.
        return refusal != Refuse.end() ? -refusal->second : 40 + static_cast<int>(Opened.size());
    }
    void Close(int fd) override { Closed.push_back(fd); }
    int SgIo(int, sg_io_hdr&) override { return -EIO; }
    unsigned EffectiveUserId() override { return 0; }
    bool HasRebootCapability() override { return false; }
    bool RequestRestart(bool) override { return false; }
    std::int64_t MonotonicNanoseconds() override { return 0; }
    std::string EnvironmentValue(const std::string&) override { return {}; }
    bool LookUpUser(unsigned, std::string&, unsigned&) override { return false; }
    int WriteFileAsUser(const std::string&, const std::string&, unsigned, unsigned) override {
        return -EACCES;
    }
    void SleepMilliseconds(std::uint32_t) override {}
    // Each request is kept. When logind is made not to answer, the call fails with -1 and the
    // D-Bus error text that the log is expected to repeat.
    int InhibitSleep(const host::InhibitRequest& request, std::string& problem) override {
        Inhibits.push_back(request);
        if (!LogindAnswers) {
            problem =
                "org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.login1 was not provided";
            return -1;
        }
        return InhibitFd;
    }

    struct OpenCall {
        std::string Path;
        int Flags;
    };
    std::vector<OpenCall> Opened;
    // Maps a path to the errno its open fails with; an entry stays until it is overwritten.
    std::map<std::string, int> Refuse;
    std::vector<int> Closed;
    std::vector<host::InhibitRequest> Inhibits;
    bool LogindAnswers = true;
    // A fixed descriptor, so a test can check that the very descriptor logind handed out is the
    // one given back.
    const int InhibitFd = 77;
};

// Creates the parent folders first and replaces any earlier text, so a loop can rewrite the same
// table for each case.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class HostSafety : public ::testing::Test {
protected:
    // Two drives, sr0 and sr1, whose block nodes carry the numbers 11:0 and 11:1 that mountinfo
    // lines are matched against. Both mount tables start empty, and the backend is activated over
    // the fake calls, the sysfs fixture and the private proc tree. In these tests D: resolves to
    // sr0 and E: to sr1.
    void SetUp() override {
        sys.AddDevice("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, "sr0", "sg1");
        sys.AddDevice("pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0", "2:0:0:0", 5, "sr1", "sg2");
        Write(sys.Root / "block" / "sr0" / "dev", "11:0\n");
        Write(sys.Root / "block" / "sr1" / "dev", "11:1\n");
        Write(Proc / "self" / "mountinfo", "");
        Write(Proc / "mounts", "");
        host::HostFolders folders;
        folders.Proc = Proc;
        win32::ActivateBackend(host::MakeHostBackend(calls, sys.Root, folders));
    }
    // Clears the active backend before the proc tree is removed, so no later test runs through
    // this fixture's fake.
    void TearDown() override {
        win32::ActivateBackend(nullptr);
        fs::remove_all(Proc);
    }

    testsupport::SysfsFixture sys;
    // The process id in the folder name keeps test processes running at the same time from sharing
    // a proc tree.
    const fs::path Proc = fs::temp_directory_path() / ("varnex-proc-" + std::to_string(::getpid()));
    // Shared with the backend, so what the backend records stays readable after the calls return.
    std::shared_ptr<FakeSystemCalls> calls = std::make_shared<FakeSystemCalls>();
};

// Every handle opened through the backend costs one recorded Open, which shifts the fake's
// descriptor numbering.
HANDLE OpenDrive(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

BOOL Control(HANDLE drive, DWORD code) {
    DWORD returned = 0;
    return DeviceIoControl(drive, code, nullptr, 0, nullptr, 0, &returned, nullptr);
}

// The mount points of D: as the layer's list of strings, or why not.
std::string MountList(const char* root) {
    // On success, needed counts every character written, nulls included, so the returned string
    // keeps the terminators: "/mnt/disc\0\0" has 9 + 2 = 11.
    char buffer[512];
    DWORD needed = 0;
    if (!VarnexGetDriveMountPointsA(root, buffer, sizeof buffer, &needed)) {
        return "error " + std::to_string(GetLastError());
    }
    return std::string(buffer, needed);
}

// Each case rewrites both tables and asks for D:'s list. A device number of 11:0 in mountinfo
// matches sr0 even when the source is a label link, and "\040" is turned into a blank. A folder
// found in both tables is listed once, and an empty list is a lone null.
TEST_F(HostSafety, MountPointsOfADriveComeFromTheMountTablesByNumberOrName) {
    using namespace std::string_literals;
    struct Case {
        const char* Name;
        std::string MountInfo;
        std::string Mounts;
        std::string Expected; // the list of strings for D:
    };
    // The root file system sits on 8:2, which matches neither drive, so it never appears in a
    // list.
    const std::string root = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    const Case cases[] = {
        {"only the root file system", root, "/dev/sda2 / ext4 rw 0 0\n", "\0"s},
        {"by its number, through a label link, a blank escaped",
         root + "40 22 11:0 / /media/ann/MY\\040DISC ro,nosuid shared:9 - iso9660 /dev/disk/by-label/MY ro\n",
         "", "/media/ann/MY DISC\0\0"s},
        {"mounted twice, each folder once",
         root + "40 22 11:0 / /media/cd ro - udf /dev/sr0 ro\n41 22 11:0 / /srv/cd ro - udf /dev/sr0 ro\n",
         "/dev/sr0 /media/cd udf ro 0 0\n/dev/sr0 /srv/cd udf ro 0 0\n", "/media/cd\0/srv/cd\0\0"s},
        {"the other drive's disc", root + "40 22 11:1 / /media/cd ro - iso9660 /dev/sr1 ro\n",
         "/dev/sr1 /media/cd iso9660 ro 0 0\n", "\0"s},
        {"by name only, as /proc/mounts has it", root, "/dev/sr0 /mnt/disc iso9660 ro 0 0\n",
         "/mnt/disc\0\0"s},
    };
    for (const Case& c : cases) {
        Write(Proc / "self" / "mountinfo", c.MountInfo);
        Write(Proc / "mounts", c.Mounts);
        EXPECT_EQ(MountList("D:\\"), c.Expected) << c.Name;
    }
    // G: names no drive, so the call fails and the result is not a list.
    EXPECT_EQ(MountList("G:\\"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));

    // A buffer too small says how long it must be.
    Write(Proc / "mounts", "/dev/sr0 /mnt/disc iso9660 ro 0 0\n");
    char small[4];
    DWORD needed = 0;
    // The lower-case root is accepted as well. Four bytes cannot hold the 11 the list needs, so
    // the call fails with ERROR_MORE_DATA and reports the full length.
    EXPECT_FALSE(VarnexGetDriveMountPointsA("d:\\", small, sizeof small, &needed));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(needed, 11u);
}

TEST_F(HostSafety, LockingTheVolumeHoldsTheBlockNodeExclusivelyUntilUnlockedOrClosed) {
    HANDLE d = OpenDrive("\\\\.\\D:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Control(d, FSCTL_LOCK_VOLUME));
    // The first open is the handle's own (41); the second is the exclusive hold on the drive's
    // block node (42).
    ASSERT_EQ(calls->Opened.size(), 2u);
    EXPECT_EQ(calls->Opened[1].Path, "/dev/sr0");
    EXPECT_EQ(calls->Opened[1].Flags, O_RDONLY | O_NONBLOCK | O_EXCL);
    // 42 is the hold's descriptor under the fake's numbering.
    const int held = 42;
    // A second lock on the same handle keeps the one hold.
    EXPECT_TRUE(Control(d, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(calls->Opened.size(), 2u);
    EXPECT_TRUE(calls->Closed.empty());
    EXPECT_TRUE(Control(d, FSCTL_UNLOCK_VOLUME));
    EXPECT_EQ(calls->Closed, std::vector<int>{held});
    EXPECT_TRUE(CloseHandle(d));
    // Unlocking has already given the hold back, so closing the handle closes only its own
    // descriptor, 41.
    EXPECT_EQ(calls->Closed, (std::vector<int>{held, 41})); // the hold is not closed twice

    // Closing the handle gives the hold back too.
    HANDLE e = OpenDrive("\\\\.\\E:");
    ASSERT_TRUE(Control(e, FSCTL_LOCK_VOLUME));
    EXPECT_EQ(calls->Opened.back().Path, "/dev/sr1");
    calls->Closed.clear();
    EXPECT_TRUE(CloseHandle(e));
    // E:'s handle got 43 and its hold got 44. Closing the handle while it is still locked closes
    // the hold first and then the handle.
    EXPECT_EQ(calls->Closed, (std::vector<int>{44, 43}));
}

TEST_F(HostSafety, AnExclusiveOpenTheKernelRefusesFailsTheLockWithItsReason) {
    struct Case {
        int Errno;
        DWORD Error;
    };
    // A mounted or otherwise exclusively held device is in use, as Windows
    // says of a volume it cannot lock.
    const Case cases[] = {{EBUSY, ERROR_ACCESS_DENIED},
                          {EACCES, ERROR_PRIVILEGE_NOT_HELD},
                          {ENOENT, ERROR_FILE_NOT_FOUND},
                          {ENOMEDIUM, ERROR_NOT_READY}};
    for (const Case& c : cases) {
        // Each case sets a new refusal for the same node, replacing the one from the previous
        // pass.
        calls->Refuse["/dev/sr0"] = c.Errno;
        HANDLE d = OpenDrive("\\\\.\\D:");
        ASSERT_NE(d, INVALID_HANDLE_VALUE);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Control(d, FSCTL_LOCK_VOLUME)) << c.Errno;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GetLastError(), c.Error) << c.Errno;
        EXPECT_NE(said.find("/dev/sr0"), std::string::npos) << said;
        calls->Closed.clear();
        EXPECT_TRUE(CloseHandle(d));
        // A refused open yields no descriptor, so closing the handle has only the handle's own to
        // close.
        EXPECT_EQ(calls->Closed.size(), 1u) << "only the drive's own descriptor";
    }
}

TEST_F(HostSafety, KeepingAwakeAsksLogindOnceWithTheReasonAndGivesTheLockBack) {
    // The text set here becomes the Why of the logind request.
    ASSERT_TRUE(VarnexSetExecutionReasonA("Varnex is updating the firmware of D: TAVO DVD RW PZK-356C"));
    // The call returns the state before it, so the first request returns only ES_CONTINUOUS.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
    ASSERT_EQ(calls->Inhibits.size(), 1u);
    const host::InhibitRequest& asked = calls->Inhibits[0];
    EXPECT_EQ(asked.What, "sleep:shutdown:idle:handle-lid-switch");
    EXPECT_EQ(asked.Who, "Varnex");
    EXPECT_EQ(asked.Why, "Varnex is updating the firmware of D: TAVO DVD RW PZK-356C");
    EXPECT_EQ(asked.Mode, "block");
    // Held: asking again keeps the one lock; a one-time request changes nothing.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
              ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    // A request without ES_CONTINUOUS returns the held state and leaves the lock and the request
    // count as they were.
    EXPECT_EQ(SetThreadExecutionState(ES_SYSTEM_REQUIRED), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_EQ(calls->Inhibits.size(), 1u);
    EXPECT_TRUE(calls->Closed.empty());

    // Dropping ES_SYSTEM_REQUIRED closes logind's descriptor, 77. Clearing again afterwards closes
    // nothing more.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_EQ(calls->Closed, std::vector<int>{calls->InhibitFd});
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
    EXPECT_EQ(calls->Closed.size(), 1u);
}

TEST_F(HostSafety, WithoutLogindKeepingAwakeFailsAndTheLogSaysWhy) {
    calls->LogindAnswers = false;
    testing::internal::CaptureStderr();
    // A refused inhibit makes the call return 0. The log repeats logind's answer and warns that
    // the machine may sleep.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("org.freedesktop.login1 was not provided"), std::string::npos) << said;
    EXPECT_NE(said.find("may sleep"), std::string::npos) << said;
    // No lock was taken, so the state is ES_CONTINUOUS and no descriptor is closed.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
    EXPECT_TRUE(calls->Closed.empty());
}

// One power supply under /sys/class/power_supply.
struct Supply {
    std::string Name;
    std::map<std::string, std::string> Attributes;
};

// The flags are the Win32 battery bits: 1 high, 2 low, 4 critical, 8 charging, 128 no battery, 255
// unknown. Traced cases: 24% discharging gives low (2), and 3% gives low plus critical (6).
// Charging at 50% gives 8 alone. A USB supply that is online counts as mains. A Device-scope
// battery is skipped. Two batteries at 30 and 10 average to 20, which is low. An empty bay means
// no battery, with percent 255. A battery whose status is Unknown, with no adapter listed, leaves
// the AC line at 255 and the flag at 0.
TEST(HostPower, PowerStatusFollowsTheMachinesSuppliesAndIgnoresDeviceBatteries) {
    struct Case {
        const char* Name;
        std::vector<Supply> Supplies;
        BYTE AcLine;
        BYTE Flag;
        BYTE Percent;
    };
    const Supply acOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
    const Supply acOff{"AC", {{"type", "Mains"}, {"online", "0"}}};
    auto battery = [](const char* name, const char* status, const char* capacity) {
        return Supply{name,
                      {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"capacity", capacity}}};
    };
    const Case cases[] = {
        {"a desktop: no supply listed", {}, 1, 128, 255},
        {"on AC, charging", {acOn, battery("BAT0", "Charging", "50")}, 1, 8, 50},
        {"on battery, just below the bound", {acOff, battery("BAT0", "Discharging", "24")}, 0, 2, 24},
        {"a mouse's low battery is not the machine's",
         {acOff, battery("BAT0", "Discharging", "80"),
          Supply{"hidpp_battery_0",
                 {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "5"}}}},
         0,
         1,
         80},
        {"no adapter listed, discharging, critical", {battery("BAT0", "Discharging", "3")}, 0, 6, 3},
        {"a USB-C supply online, full",
         {Supply{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}, battery("BAT0", "Full", "100")},
         1,
         1,
         100},
        {"two batteries: their mean",
         {acOff, battery("BAT0", "Discharging", "30"), battery("BAT1", "Discharging", "10")},
         0,
         2,
         20},
        {"an empty battery bay",
         {acOff, Supply{"BAT0", {{"type", "Battery"}, {"present", "0"}}}},
         0,
         128,
         255},
        {"a battery and no word of an adapter", {battery("BAT0", "Unknown", "60")}, 255, 0, 60},
    };
    for (const Case& c : cases) {
        const fs::path root = fs::temp_directory_path() / ("varnex-power-" + std::to_string(::getpid()));
        // The same folder is used for every case, so it is cleared first to keep one case's
        // supplies out of the next.
        fs::remove_all(root);
        fs::create_directories(root / "class" / "power_supply");
        for (const Supply& supply : c.Supplies) {
            for (const auto& [name, value] : supply.Attributes) {
                // Values end in a newline, as sysfs attribute files do.
                Write(root / "class" / "power_supply" / supply.Name / name, value + "\n");
            }
        }
        const SYSTEM_POWER_STATUS status = host::ReadPowerStatus(root);
        EXPECT_EQ(status.ACLineStatus, c.AcLine) << c.Name;
        EXPECT_EQ(status.BatteryFlag, c.Flag) << c.Name;
        EXPECT_EQ(status.BatteryLifePercent, c.Percent) << c.Name;
        // None of these cases gives the remaining time; it stays unknown in each of them.
        EXPECT_EQ(status.BatteryLifeTime, BATTERY_LIFE_UNKNOWN) << c.Name;
        fs::remove_all(root);
    }
}

} // namespace
