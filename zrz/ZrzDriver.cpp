// Putting the driver on disk, registering and starting it as the service
// "ZRZ" (NT family) and opening its device; removing the driver file again
// when the object goes.

#include "zrz/ZrzDriver.h"

#include "ZRZSYS/DriverImages.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* ServiceName = "ZRZ";
constexpr const char* ServiceDisplayName = "Zuruz Urivezedev Kernel Driver";
// Relative to the system root: the file DropDriverFile puts into the system
// folder's DRIVERS folder.
constexpr const char* ServiceBinaryPath = "System32\\Drivers\\zrz.sys";

constexpr int OpenAttempts = 5;
// The service manager may need a moment to start the driver and its device
// to appear.
constexpr DWORD OpenRetryPauseMs = 1000;

// The name of the driver file in the system folder for this family.
std::string SystemDriverFile(bool isNt, const char* systemDirectory) {
    return std::string(systemDirectory) + (isNt ? "\\DRIVERS\\ZRZ.SYS" : "\\ZRZVXD.VXD");
}

std::string Trimmed(const char* text) {
    std::string value(text);
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = value.find_last_not_of(" \t");
    return value.substr(first, last - first + 1);
}

void Console(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Clears the read-only attribute of an existing file (the other attributes
// stay) and deletes it.
void RemoveFile(const char* name) {
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(name, attributes & ~FILE_ATTRIBUTE_READONLY);
        DeleteFileA(name);
    }
}

} // namespace

ZrzDriver::ZrzDriver() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    IsNt = GetVersionExA(&version) != FALSE && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

ZrzDriver::~ZrzDriver() {
    std::memset(PathBuffer, 0, sizeof PathBuffer);
    std::memset(FileBuffer, 0, sizeof FileBuffer);
    if (GetSystemDirectoryA(PathBuffer, MAX_PATH) != 0) {
        const std::string target = SystemDriverFile(IsNt, PathBuffer);
        std::snprintf(FileBuffer, sizeof FileBuffer, "%s", target.c_str());
        // Only this file: the service stays registered, and the device
        // handle closes with the process.
        RemoveFile(FileBuffer);
    }
    if (SetupApiModule != nullptr) {
        FreeLibrary(SetupApiModule);
    }
}

bool ZrzDriver::Install() {
    DropDriverFile();
    if (!OpenDevice()) {
        return false;
    }
    EnumerateDrives();
    return true;
}

void ZrzDriver::DropDriverFile() {
    std::memset(PathBuffer, 0, sizeof PathBuffer);
    const DWORD tempLength = GetTempPathA(MAX_PATH, PathBuffer);
    if (tempLength == 0 || tempLength >= MAX_PATH) {
        std::memset(PathBuffer, 0, sizeof PathBuffer);
        const UINT windowsLength = GetWindowsDirectoryA(PathBuffer, MAX_PATH);
        if (windowsLength != 0 && windowsLength < MAX_PATH - 1) {
            // The Windows folder comes without a trailing separator.
            std::strcat(PathBuffer, "\\");
        } else {
            std::snprintf(PathBuffer, sizeof PathBuffer, "C:\\");
        }
    }
    TempDir = Trimmed(PathBuffer);

    const char* fileName = IsNt ? "ZRZ.SYS" : "ZRZVXD.VXD";
    const unsigned char* image = IsNt ? DriverImageSys : DriverImageVxd;
    const std::size_t imageSize = IsNt ? DriverImageSysSize : DriverImageVxdSize;
    TempDriverFile = TempDir + fileName;
    const HANDLE file = CreateFileA(TempDriverFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, image, static_cast<DWORD>(imageSize), &written, nullptr);
        CloseHandle(file);
    }

    std::memset(PathBuffer, 0, sizeof PathBuffer);
    std::memset(FileBuffer, 0, sizeof FileBuffer);
    if (GetSystemDirectoryA(PathBuffer, MAX_PATH) == 0) {
        return; // nowhere to put it: the open fails unless a driver is loaded
    }
    std::snprintf(FileBuffer, sizeof FileBuffer, "%s", SystemDriverFile(IsNt, PathBuffer).c_str());
    // An old copy, read-only or not, is replaced.
    RemoveFile(FileBuffer);
    CopyFileA(TempDriverFile.c_str(), FileBuffer, FALSE);
    // The temporary copy stays where it is.
}

bool ZrzDriver::OpenDevice() {
    for (int attempt = 1; attempt <= OpenAttempts; ++attempt) {
        if (OpenDeviceOnce()) {
            return true;
        }
        LastError = GetLastError();
        if (attempt < OpenAttempts) {
            Sleep(OpenRetryPauseMs);
        }
    }
    return false;
}

bool ZrzDriver::OpenDeviceOnce() {
    if (!IsNt) {
        // Opening the VxD's device loads it.
        DeviceHandle = CreateFileA("\\\\.\\zrzvxd.vxd", 0, 0, nullptr, 0, 0, nullptr);
        return DeviceHandle != INVALID_HANDLE_VALUE;
    }
    CreateDriverService();
    StartDriverService();
    DeviceHandle = CreateFileA("\\\\.\\ZrzSys", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (DeviceHandle == INVALID_HANDLE_VALUE) {
        LastError = GetLastError();
    }
    if (SetupApiModule != nullptr) {
        FreeLibrary(SetupApiModule);
    }
    SetupApiModule = LoadLibraryA("setupapi.dll");
    const auto entry = [this](const char* name) {
        return SetupApiModule != nullptr ? GetProcAddress(SetupApiModule, name) : nullptr;
    };
    pSetupDiGetClassDevsA = reinterpret_cast<SetupDiGetClassDevsAFn>(entry("SetupDiGetClassDevsA"));
    pSetupDiEnumDeviceInfo = reinterpret_cast<SetupDiEnumDeviceInfoFn>(entry("SetupDiEnumDeviceInfo"));
    pSetupDiGetDeviceInstallParamsA =
        reinterpret_cast<SetupDiGetDeviceInstallParamsAFn>(entry("SetupDiGetDeviceInstallParamsA"));
    pSetupDiSetClassInstallParamsA =
        reinterpret_cast<SetupDiSetClassInstallParamsAFn>(entry("SetupDiSetClassInstallParamsA"));
    pSetupDiCallClassInstaller =
        reinterpret_cast<SetupDiCallClassInstallerFn>(entry("SetupDiCallClassInstaller"));
    const bool entriesFound = pSetupDiGetClassDevsA != nullptr && pSetupDiEnumDeviceInfo != nullptr &&
                              pSetupDiGetDeviceInstallParamsA != nullptr &&
                              pSetupDiSetClassInstallParamsA != nullptr &&
                              pSetupDiCallClassInstaller != nullptr;
    LastError = GetLastError();
    if (DeviceHandle != INVALID_HANDLE_VALUE && !entriesFound) {
        // The device is exclusive: left open, it would refuse the next
        // attempt's open, and the reason reported would be that refusal.
        CloseHandle(DeviceHandle);
        DeviceHandle = INVALID_HANDLE_VALUE;
        SetLastError(LastError);
    }
    return DeviceHandle != INVALID_HANDLE_VALUE && entriesFound;
}

void ZrzDriver::CreateDriverService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) {
        return;
    }
    const auto create = [](SC_HANDLE on) {
        return CreateServiceA(on, ServiceName, ServiceDisplayName, SERVICE_ALL_ACCESS,
                              SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                              ServiceBinaryPath, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    if (SC_HANDLE service = create(manager)) {
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return;
    }
    // Registered by an earlier run: stop it, remove it and register it anew,
    // so that the service loads the driver file just dropped.
    SC_HANDLE old = OpenServiceA(manager, ServiceName, SERVICE_ALL_ACCESS);
    if (old == nullptr) {
        CloseServiceHandle(manager);
        return;
    }
    Console("Unstalling.\n");
    SERVICE_STATUS status{};
    ControlService(old, SERVICE_CONTROL_STOP, &status);
    DeleteService(old);
    CloseServiceHandle(old);
    CloseServiceHandle(manager);
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) {
        return;
    }
    if (SC_HANDLE service = create(manager)) {
        Console("Service installed.\n");
        CloseServiceHandle(service);
    } else {
        Console("CreateService failed.\n");
    }
    CloseServiceHandle(manager);
}

void ZrzDriver::StartDriverService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, ServiceName, SERVICE_ALL_ACCESS);
    // A service that is already running is as good as one just started.
    StartServiceA(service, 0, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}
