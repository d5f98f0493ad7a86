// The service manager and the setupapi calls on simulated machines: what the
// database keeps across runs, who may change it, and the CD-ROM devices the
// property change reaches.

#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Api.h"
#include "platform/win32/SimBackend.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;

// No file is ever written at the binary path, which is why starting such a service fails with
// ERROR_FILE_NOT_FOUND.
SC_HANDLE CreateDriverService(SC_HANDLE manager, const char* name) {
    return CreateServiceA(manager, name, "A test driver", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "System32\\Drivers\\test.sys", nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}

nlohmann::json Database(const SimMachine& machine) {
    // parse throws if the state file is missing, so a missing database fails the calling test
    // rather than reading as empty.
    std::ifstream in(sim::Machine::StateDirectory(machine.Directory()) / "services.json");
    return nlohmann::json::parse(in).at("services");
}

TEST(ServiceManager, TheDatabaseOutlivesTheRunAndRefusesASecondServiceOfTheSameName) {
    SimMachine machine({});
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = CreateDriverService(manager, "TEST");
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // The constants passed by CreateDriverService are stored as their numeric values, under the
    // names given at creation.
    const nlohmann::json expected = nlohmann::json::array({{{"name", "TEST"},
                                                            {"display_name", "A test driver"},
                                                            {"type", 1},
                                                            {"start", 3},
                                                            {"error_control", 1},
                                                            {"binary_path", "System32\\Drivers\\test.sys"}}});
    EXPECT_EQ(Database(machine), expected);

    // The next run of the program finds it.
    win32::ActivateSimulatedMachine(machine.Directory());
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // "test" collides with the stored "TEST", and "Test" opens it below, so service names are
    // compared without regard to case.
    EXPECT_EQ(CreateDriverService(manager, "test"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
    service = OpenServiceA(manager, "Test", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    // Never started in this run: there is nothing to stop.
    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    // Deletion only marks the service while a handle is open. Starting through that handle is
    // refused, and the service is gone once the handle is closed.
    EXPECT_TRUE(DeleteService(service));
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    CloseServiceHandle(service);
    EXPECT_EQ(OpenServiceA(manager, "TEST", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(manager);
    // After deletion the database file is still there, holding an empty array rather than being
    // removed.
    EXPECT_EQ(Database(machine), nlohmann::json::array());
}

TEST(ServiceManager, AServiceWithoutItsDriverFileDoesNotStart) {
    // A default configuration lets OpenSCManagerA succeed, unlike the refused cases in the next
    // test.
    SimMachine machine({});
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateDriverService(manager, "TEST");
    EXPECT_FALSE(StartServiceA(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

TEST(ServiceManager, OnlyAnAdministratorOnTheNtFamilyMayChangeIt) {
    struct Case {
        const char* Name;
        sim::PlatformFamily Family;
        bool Administrator;
        DWORD Error;
    };
    const Case cases[] = {
        {"user", sim::PlatformFamily::NT, false, ERROR_ACCESS_DENIED},
        {"9x", sim::PlatformFamily::Win9x, true, 120}, // ERROR_CALL_NOT_IMPLEMENTED
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sim::MachineConfig config;
        config.Family = c.Family;
        config.Administrator = c.Administrator;
        SimMachine machine(config);
        // Both refusals happen when the manager is opened, before any service is named.
        EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
        EXPECT_EQ(GetLastError(), c.Error);
    }
}

class CdromDevices : public ::testing::Test {
protected:
    void SetUp() override {
        // The functions are looked up through LoadLibraryA and GetProcAddress, the way a program
        // reaches setupapi. A failed lookup stops the test in SetUp.
        HMODULE module = LoadLibraryA("setupapi.dll");
        ASSERT_NE(module, nullptr);
        GetClassDevs =
            reinterpret_cast<SetupDiGetClassDevsAFn>(GetProcAddress(module, "SetupDiGetClassDevsA"));
        Enum = reinterpret_cast<SetupDiEnumDeviceInfoFn>(GetProcAddress(module, "SetupDiEnumDeviceInfo"));
        SetParams = reinterpret_cast<SetupDiSetClassInstallParamsAFn>(
            GetProcAddress(module, "SetupDiSetClassInstallParamsA"));
        Call = reinterpret_cast<SetupDiCallClassInstallerFn>(
            GetProcAddress(module, "SetupDiCallClassInstaller"));
        GetParams = reinterpret_cast<SetupDiGetDeviceInstallParamsAFn>(
            GetProcAddress(module, "SetupDiGetDeviceInstallParamsA"));
        ASSERT_TRUE(GetClassDevs && Enum && SetParams && Call && GetParams);
    }

    static sim::MachineConfig ThreeDrives() {
        sim::MachineConfig config;
        // Drive E is second in enumeration order, so devices[1] below is E, which matches the
        // "cdrom E:" trace lines.
        config.Drives = {MakeDrive('D', 0, 0, 0), MakeDrive('E', 0, 0, 1), MakeDrive('F', 1, 0, 0)};
        return config;
    }

    // Member initialisers run before SetUp, so the simulated machine is already active when
    // setupapi.dll is loaded.
    SimMachine Machine{ThreeDrives()};
    SetupDiGetClassDevsAFn GetClassDevs = nullptr;
    SetupDiEnumDeviceInfoFn Enum = nullptr;
    SetupDiSetClassInstallParamsAFn SetParams = nullptr;
    SetupDiCallClassInstallerFn Call = nullptr;
    SetupDiGetDeviceInstallParamsAFn GetParams = nullptr;
};

TEST_F(CdromDevices, TheSetListsEveryDriveAndAPropertyChangeStopsOne) {
    const HDEVINFO set = GetClassDevs(&GUID_DEVINTERFACE_CDROM, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    // There are four slots for three drives, so the fourth Enum call runs past the end and leaves
    // ERROR_NO_MORE_ITEMS.
    SP_DEVINFO_DATA devices[4] = {};
    DWORD count = 0;
    for (SP_DEVINFO_DATA& device : devices) {
        device.cbSize = sizeof device;
        if (!Enum(set, count, &device)) {
            break;
        }
        EXPECT_TRUE(device.ClassGuid == GUID_DEVCLASS_CDROM);
        ++count;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);

    // A size of another build's structure is refused, as setupapi does.
    SP_DEVINFO_DATA wrong{};
    wrong.cbSize = sizeof(void*) == 8 ? 28 : 32;
    EXPECT_FALSE(Enum(set, 0, &wrong));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);

    // Running the installer before any parameters are set for the device is refused with
    // ERROR_NO_CLASSINSTALL_PARAMS.
    EXPECT_FALSE(Call(DIF_PROPERTYCHANGE, set, &devices[1]));
    EXPECT_EQ(GetLastError(), ERROR_NO_CLASSINSTALL_PARAMS);

    SP_PROPCHANGE_PARAMS change{
        {sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, DICS_STOP, DICS_FLAG_CONFIGSPECIFIC, 0};
    ASSERT_TRUE(SetParams(set, &devices[1], &change.ClassInstallHeader, sizeof change));
    ASSERT_TRUE(Call(DIF_PROPERTYCHANGE, set, &devices[1]));
    // The same structure is reused with DICS_START and set again before the second installer call.
    change.StateChange = DICS_START;
    ASSERT_TRUE(SetParams(set, &devices[1], &change.ClassInstallHeader, sizeof change));
    ASSERT_TRUE(Call(DIF_PROPERTYCHANGE, set, &devices[1]));
    SP_DEVINSTALL_PARAMS_A params{};
    params.cbSize = sizeof params;
    ASSERT_TRUE(GetParams(set, &devices[1], &params));
    // Stopping and starting the drive must leave DI_NEEDREBOOT clear.
    EXPECT_EQ(params.Flags & DI_NEEDREBOOT, 0u);

    std::ifstream trace(sim::Machine::TraceFile(Machine.Directory()));
    std::vector<std::string> notes;
    for (std::string line; std::getline(trace, line);) {
        if (line.find(" cdrom ") != std::string::npos) {
            // Each line is cut from "cdrom" onward, so whatever precedes it is ignored. Only E's
            // stop and start are expected, so D and F are never touched.
            notes.push_back(line.substr(line.find("cdrom")));
        }
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"cdrom E: stopped", "cdrom E: started"}));
}

} // namespace
