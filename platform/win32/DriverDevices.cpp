/*
 * Opens and controls devices named "\\.\NAME". Names ending in .vxd are loaded as modules, only on
 * the 9x family and only after the file passes the ownership check. Other names go to the kernel
 * host's devices. Each open device is wrapped in a kernel object whose destruction closes it, and
 * DriverDeviceControl finds it again by handle. Failures set the last error and return
 * INVALID_HANDLE_VALUE or FALSE.
 */
#include "platform/win32/DriverDevices.h"

#include "platform/kernel/DriverHost.h"
#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/FileNames.h"
#include "platform/win32/MachineServices.h"
#include "platform/win32/Objects.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr std::string_view DevicePrefix = "\\\\.\\";

// An open handle of a driver's device; closing it closes the device.
class DriverDevice final : public win32::detail::KernelObject {
public:
    explicit DriverDevice(int device) : Device(device) {}
    ~DriverDevice() override { kernel::CloseDevice(Device); }
    DriverDevice(const DriverDevice&) = delete;
    DriverDevice& operator=(const DriverDevice&) = delete;
    const int Device;
};

bool EndsWithVxd(const std::string& name) {
    // Needs more than the four suffix characters, so a bare ".vxd" does not count. The match
    // ignores case, so "ZRZVXD.VXD" matches.
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".vxd") == 0;
}

HANDLE Failed(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// The 9x family loads "\\.\NAME.VXD" from the system folder. The module is
// only loaded from a file that nobody but the trusted owner could have
// written (FileNames.h).
int OpenVxdModule(const std::string& name, DWORD& error) {
    win32::MachineServices* services = win32::ActiveBackend().Services();
    if (services == nullptr) {
        error = ERROR_NOT_SUPPORTED;
        return -1;
    }
    const std::string system = services->FolderName(win32::KnownFolder::System);
    // An empty system folder name skips resolution and ends as not found. symlink_status does not
    // follow a link, and its error goes into `missing` rather than being thrown.
    const auto real = system.empty() ? std::nullopt
                                     : win32::detail::RealPathOf(system + "\\" + name, services->FileRoots());
    std::error_code missing;
    if (!real || !std::filesystem::exists(std::filesystem::symlink_status(*real, missing))) {
        error = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    std::string problem;
    if (!win32::detail::ModuleFileTrusted(*real, services->DriverTrust(), problem)) {
        std::fprintf(stderr, "varnex: %s is not loaded: %s\n", name.c_str(), problem.c_str());
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    std::uint32_t win32Error = ERROR_SUCCESS;
    const int device = kernel::OpenVxd(*real, win32Error);
    error = win32Error;
    return device;
}

} // namespace

namespace win32::detail {

bool IsDriverDeviceName(LPCSTR fileName) {
    if (fileName == nullptr || std::strncmp(fileName, DevicePrefix.data(), DevicePrefix.size()) != 0) {
        return false;
    }
    const char* name = fileName + DevicePrefix.size();
    // After the prefix, "C:" alone is a drive and is refused. "C:\x" or "Zrz\x" fails the
    // separator test, and "\\.\" with nothing after it fails the empty test.
    const bool driveLetter =
        std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '\0';
    return name[0] != '\0' && !driveLetter && std::strpbrk(name, "\\/") == nullptr;
}

// A driver's device opens whatever access, sharing and disposition the
// caller names (the program asks for CREATE_NEW): the link must exist, and
// the device itself decides whether it may be opened again.
HANDLE OpenDriverDevice(LPCSTR fileName, DWORD, DWORD, DWORD) {
    // Relies on IsDriverDeviceName having accepted fileName, so skipping the prefix stays inside
    // the string.
    const std::string name = fileName + DevicePrefix.size();
    DWORD error = ERROR_SUCCESS;
    int device = -1;
    if (EndsWithVxd(name)) {
        if (ActiveBackend().Family() != PlatformFamily::Windows9x) {
            return Failed(ERROR_FILE_NOT_FOUND); // the NT family loads no VxD
        }
        device = OpenVxdModule(name, error);
    } else {
        std::uint32_t win32Error = ERROR_SUCCESS;
        device = kernel::OpenDevice(name, win32Error);
        error = win32Error;
    }
    if (device < 0) {
        // A failed open that left no error code is reported as ERROR_FILE_NOT_FOUND, so the caller
        // never sees a failure with success set.
        return Failed(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    }
    SetLastError(ERROR_SUCCESS);
    return InsertObject(std::make_shared<DriverDevice>(device));
}

bool IsDriverDevice(HANDLE handle) {
    return FindObjectOf<DriverDevice>(handle) != nullptr;
}

BOOL DriverDeviceControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned) {
    const auto device = FindObjectOf<DriverDevice>(handle);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::uint32_t count = 0;
    std::uint32_t error = ERROR_SUCCESS;
    const bool done = kernel::DeviceControl(device->Device, code, in, inSize, out, outSize, count, error);
    // The byte count is stored even when the control fails, so the caller sees what the driver
    // reported.
    if (returned != nullptr) {
        *returned = count;
    }
    if (!done) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

} // namespace win32::detail
