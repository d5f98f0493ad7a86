// Installing the direct-port driver on simulated machines: the files it
// leaves, the service database it writes, what it prints, and how it fails.

#include "ZRZSYS/DriverImages.h"
#include "sim/Machine.h"
#include "tests/zrz/ZrzSession.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

using testsupport::ZrzSession;

// The one service the installation registers, as the service manager keeps
// it.
const nlohmann::json ExpectedService = {
    {"name", "ZRZ"},      {"display_name", "Zuruz Urivezedev Kernel Driver"}, {"type", 2}, {"start", 3},
    {"error_control", 0}, {"binary_path", "System32\\Drivers\\zrz.sys"}};

// The embedded NT driver image as bytes, which every copy of zrz.sys the installer writes must
// match.
std::vector<unsigned char> SysImage() {
    return {DriverImageSys, DriverImageSys + DriverImageSysSize};
}

class Install : public ZrzSession {
protected:
    // Reads the service list the simulated service manager kept. With no database file it gives an
    // empty array, so "nothing registered" and "no database" compare alike; parse or at() throws
    // on a malformed file.
    nlohmann::json Services() const {
        std::ifstream in(sim::Machine::StateDirectory(Machine->Directory()) / "services.json");
        if (!in) {
            return nlohmann::json::array();
        }
        return nlohmann::json::parse(in).at("services");
    }
};

TEST_F(Install, FirstRunDropsRegistersStartsAndOpens) {
    Boot({});
    // Stdout is captured to show that a first installation prints nothing.
    testing::internal::CaptureStdout();
    {
        ZrzDriver driver;
        ASSERT_TRUE(driver.IsNt);
        ASSERT_TRUE(driver.Install());
        EXPECT_NE(driver.DeviceHandle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(driver.TempDir, "C:\\TEMP\\");
        EXPECT_EQ(driver.TempDriverFile, "C:\\TEMP\\ZRZ.SYS");
        EXPECT_EQ(Bytes(Sandbox("temp/zrz.sys")), SysImage());
        EXPECT_EQ(Bytes(Sandbox("windows/system32/drivers/zrz.sys")), SysImage());
        // The handle is closed as the process end would close it; the object's destructor then
        // runs at the closing brace, before the checks below.
        EndRun(driver);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Services(), nlohmann::json::array({ExpectedService}));
    // Going, the object takes its driver file out of the system folder; the
    // temporary copy and the service stay.
    EXPECT_FALSE(std::filesystem::exists(Sandbox("windows/system32/drivers/zrz.sys")));
    EXPECT_TRUE(std::filesystem::exists(Sandbox("temp/zrz.sys")));
}

TEST_F(Install, SecondRunStopsDeletesAndRecreatesTheRegisteredService) {
    Boot({});
    {
        ZrzDriver first;
        ASSERT_TRUE(first.Install());
        EndRun(first);
    }
    // Only the second installation's output is captured: it finds the service left by the first
    // run, removes it and registers it again.
    testing::internal::CaptureStdout();
    ZrzDriver second;
    const bool installed = second.Install();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unstalling.\nService installed.\n");
    EXPECT_TRUE(installed);
    EXPECT_NE(second.DeviceHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Services(), nlohmann::json::array({ExpectedService}));
    EndRun(second);
}

TEST_F(Install, WithoutTheTempFolderTheTempCopyGoesToTheWindowsFolder) {
    sim::MachineConfig config;
    // Naming an entry point in MissingModules makes it unavailable on the simulated machine, so
    // the temporary folder cannot be asked for.
    config.MissingModules = {"kernel32.dll!GetTempPathA"};
    Boot(config);
    ZrzDriver driver;
    ASSERT_TRUE(driver.Install());
    EXPECT_EQ(driver.TempDir, "C:\\WINDOWS\\");
    EXPECT_EQ(driver.TempDriverFile, "C:\\WINDOWS\\ZRZ.SYS");
    EXPECT_EQ(Bytes(Sandbox("windows/zrz.sys")), SysImage());
    EXPECT_FALSE(std::filesystem::exists(Sandbox("temp/zrz.sys")));
    EndRun(driver);
}

TEST_F(Install, AReadOnlyOldDriverFileIsReplaced) {
    Boot({});
    std::filesystem::create_directories(Sandbox("windows/system32/drivers"));
    const auto old = Sandbox("windows/system32/drivers/zrz.sys");
    std::ofstream(old) << "an old driver";
    ::chmod(old.c_str(), 0444);
    ZrzDriver driver;
    ASSERT_TRUE(driver.Install());
    EXPECT_EQ(Bytes(old), SysImage());
    EndRun(driver);
}

TEST_F(Install, WithoutTheSystemFolderNothingIsCopiedAndTheOpenFails) {
    sim::MachineConfig config;
    // Without GetSystemDirectoryA the service is still registered, but no driver file reaches the
    // drivers folder, so the open fails with ERROR_FILE_NOT_FOUND.
    config.MissingModules = {"kernel32.dll!GetSystemDirectoryA"};
    Boot(config);
    ZrzDriver driver;
    EXPECT_FALSE(driver.Install());
    EXPECT_FALSE(std::filesystem::exists(Sandbox("windows/system32/drivers/zrz.sys")));
    // The service was registered, but its file was never there to start.
    EXPECT_EQ(Services(), nlohmann::json::array({ExpectedService}));
    EXPECT_EQ(driver.LastError, ERROR_FILE_NOT_FOUND);
}

TEST_F(Install, WithoutAdministratorRightsNoServiceIsRegisteredAndFiveOpensFail) {
    sim::MachineConfig config;
    config.Administrator = false;
    Boot(config);
    // The simulated clock is read before and after: four one-second pauses between five failed
    // opens add up to exactly 4 seconds.
    const std::uint64_t before = Machine->Machine().Clock().NowNanoseconds();
    ZrzDriver driver;
    EXPECT_FALSE(driver.Install());
    EXPECT_EQ(driver.DeviceHandle, INVALID_HANDLE_VALUE);
    EXPECT_NE(driver.LastError, 0u);
    EXPECT_EQ(Services(), nlohmann::json::array());
    // Five attempts, with a one-second pause after each of the first four.
    EXPECT_EQ(Machine->Machine().Clock().NowNanoseconds() - before, 4'000'000'000u);
}

TEST_F(Install, ALoadedDriverIsOnlyTakenFromFoldersNobodyElseCanWrite) {
    Boot({});
    std::filesystem::create_directories(Sandbox("windows/system32/drivers"));
    ::chmod(Sandbox("windows/system32/drivers").c_str(), 0777);
    ZrzDriver driver;
    EXPECT_FALSE(driver.Install());
    EXPECT_EQ(driver.DeviceHandle, INVALID_HANDLE_VALUE);
}

TEST_F(Install, MissingSetupEntryPointFailsTheOpenEvenWithADevice) {
    sim::MachineConfig config;
    // Without this setupapi entry point the open fails with ERROR_PROC_NOT_FOUND even though the
    // device exists.
    config.MissingModules = {"setupapi.dll!SetupDiCallClassInstaller"};
    Boot(config);
    ZrzDriver driver;
    EXPECT_FALSE(driver.Install());
    EXPECT_EQ(driver.DeviceHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(driver.LastError, ERROR_PROC_NOT_FOUND);
}

TEST_F(Install, On9xTheVxdGoesIntoTheSystemFolderAndNoServiceIsMade) {
    sim::MachineConfig config;
    // On the 9x family the VxD image is written instead, and no services.json file is created at
    // all.
    config.Family = sim::PlatformFamily::Win9x;
    Boot(config);
    ZrzDriver driver;
    ASSERT_FALSE(driver.IsNt);
    EXPECT_TRUE(driver.Install());
    EXPECT_EQ(Bytes(Sandbox("temp/zrzvxd.vxd")),
              std::vector<unsigned char>(DriverImageVxd, DriverImageVxd + DriverImageVxdSize));
    EXPECT_TRUE(std::filesystem::exists(Sandbox("windows/system32/zrzvxd.vxd")));
    EXPECT_FALSE(
        std::filesystem::exists(sim::Machine::StateDirectory(Machine->Directory()) / "services.json"));
    EndRun(driver);
}

TEST_F(Install, OnlyTheFirstEightCdromDevicesAreStoppedAndRestarted) {
    sim::MachineConfig config;
    // Nine drives, D to L, each with a different last MakeDrive argument; only the first eight, D
    // to K, may be stopped and restarted.
    for (char letter = 'D'; letter <= 'L'; ++letter) {
        config.Drives.push_back(
            testsupport::MakeDrive(letter, 0, 0, static_cast<std::uint8_t>(letter - 'D')));
    }
    Boot(config);
    ZrzDriver driver;
    ASSERT_TRUE(driver.Install());
    EXPECT_TRUE(driver.StopCdromDevices());
    EXPECT_EQ(driver.CdromDeviceCount, 8);
    EXPECT_TRUE(driver.RestartCdromDevices());
    std::vector<std::string> notes;
    std::ifstream trace(sim::Machine::TraceFile(Machine->Directory()));
    // Each trace line holding "cdrom " contributes the text after those six characters, e.g. "D:
    // stopped".
    for (std::string line; std::getline(trace, line);) {
        if (const auto at = line.find("cdrom "); at != std::string::npos) {
            notes.push_back(line.substr(at + 6));
        }
    }
    std::vector<std::string> expected;
    // All eight stops come first in letter order, then all eight starts in the same order.
    for (const char* change : {"stopped", "started"}) {
        for (char letter = 'D'; letter <= 'K'; ++letter) {
            expected.push_back(std::string(1, letter) + ": " + change);
        }
    }
    EXPECT_EQ(notes, expected);
    EndRun(driver);
}

} // namespace
