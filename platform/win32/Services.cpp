// The service control manager for driver services. The database is the
// machine's and outlives the process; a started driver service is a module
// loaded into the kernel side of this process (platform/kernel), which goes
// away with the process. Only driver services can be created: the program
// installs nothing else.

#include "platform/win32/ServiceApi.h"

#include "platform/kernel/DriverHost.h"
#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/FileNames.h"
#include "platform/win32/MachineServices.h"
#include "platform/win32/Objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {

// Returned by OpenSCManagerA on a 9x-family platform, which has no service control manager here.
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
// The error a non-empty machine name gets, since no remote machine is reached.
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
// What a manager handle may do without administrator rights.
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
// Together with the rights above, the access a manager handle can ask for without passing the
// administrator check in OpenSCManagerA.
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;

// Handles name no machine of their own: a call acts on the active machine.
class ManagerHandle final : public win32::detail::KernelObject {
public:
    // Access holds the rights asked for at open; CreateServiceA checks it for
    // SC_MANAGER_CREATE_SERVICE.
    explicit ManagerHandle(DWORD access) : Access(access) {}
    const DWORD Access;
};

class ServiceHandle final : public win32::detail::KernelObject {
public:
    // Name is the record's name as stored in the database. Each call looks the record up again by
    // it, so after the record is deleted the handle still resolves and its calls report the
    // service as marked for delete.
    ServiceHandle(std::string name, DWORD access) : Name(std::move(name)), Access(access) {}
    const std::string Name;
    const DWORD Access;
};

// Dereferences without a check: every caller first tests that ActiveBackend().Services() is
// non-null.
win32::MachineServices& Machine() {
    return *win32::ActiveBackend().Services();
}

// One database change at a time in this process: each call reads the
// database, changes it and writes it back whole.
std::mutex& DatabaseLock() {
    static std::mutex lock;
    return lock;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

SC_HANDLE FailHandle(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Service names compare without regard to case, so "Zrz" and "zrz" name one service.
bool SameName(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<win32::ServiceRecord>::iterator Find(std::vector<win32::ServiceRecord>& services,
                                                 const std::string& name) {
    return std::find_if(services.begin(), services.end(),
                        [&](const win32::ServiceRecord& s) { return SameName(s.Name, name); });
}

bool IsDriverType(DWORD type) {
    return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER;
}

// Where a driver's module is: a full Windows name, "\SystemRoot\..." or a
// name relative to the Windows folder ("System32\Drivers\zrz.sys").
std::string ModuleName(win32::MachineServices& services, const std::string& binaryPath) {
    // A second character of ':' marks a drive-letter path such as "C:\drv\zrz.sys", which is used
    // as given.
    if (binaryPath.size() > 2 && binaryPath[1] == ':') {
        return binaryPath;
    }
    // Example: "\SystemRoot\System32\Drivers\zrz.sys" loses its prefix (compared without case) and
    // becomes "System32\Drivers\zrz.sys", which then gets the Windows folder in front. A path
    // exactly equal to the prefix keeps it.
    std::string relative = binaryPath;
    constexpr std::string_view systemRoot = "\\SystemRoot\\";
    if (relative.size() > systemRoot.size() &&
        ::strncasecmp(relative.c_str(), systemRoot.data(), systemRoot.size()) == 0) {
        relative.erase(0, systemRoot.size());
    }
    const std::string windows = services.FolderName(win32::KnownFolder::Windows);
    // With no Windows folder known the result is empty, and StartDriverModule passes that on to
    // RealPathOf.
    return windows.empty() ? std::string() : windows + "\\" + relative;
}

// Only the type, state and accepted controls are set; the checkpoint, wait hint and exit codes
// stay zero.
SERVICE_STATUS StatusOf(DWORD type, bool running) {
    SERVICE_STATUS status{};
    status.dwServiceType = type;
    status.dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
    status.dwControlsAccepted = running ? 1u : 0u; // SERVICE_ACCEPT_STOP
    return status;
}

// Loads the module of a driver service. A module is loaded into the kernel
// side only from a file that only the trusted owner could have written
// (FileNames.h): a root process must not load code another user can change.
DWORD StartDriverModule(win32::MachineServices& services, const win32::ServiceRecord& record) {
    // The checks run in order, each with its own error. The Windows name must map to a host path,
    // the file must exist and its trust check must pass, and only then is it loaded.
    const std::string name = ModuleName(services, record.BinaryPath);
    const auto real = win32::detail::RealPathOf(name, services.FileRoots());
    if (!real) {
        return ERROR_PATH_NOT_FOUND;
    }
    std::error_code error;
    // symlink_status looks at the path entry itself, so a dangling link still counts as present
    // and is left to the trust check. The error_code overload keeps the call from throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(*real, error))) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::string problem;
    if (!win32::detail::ModuleFileTrusted(*real, services.DriverTrust(), problem)) {
        std::fprintf(stderr, "varnex: the driver of service %s is not loaded: %s\n", record.Name.c_str(),
                     problem.c_str());
        return ERROR_INVALID_IMAGE_HASH;
    }
    std::uint32_t win32Error = ERROR_SUCCESS;
    if (!kernel::StartDriver(*real, win32Error)) {
        // A failed start that left no error code still reports a failure, as ERROR_GEN_FAILURE.
        return win32Error != ERROR_SUCCESS ? win32Error : ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
}

} // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
    // The checks go from the platform to the arguments to the rights, so a 9x-family platform
    // fails before any argument is looked at.
    win32::Backend& backend = win32::ActiveBackend();
    if (backend.Family() == win32::PlatformFamily::Windows9x) {
        return FailHandle(ERROR_CALL_NOT_IMPLEMENTED);
    }
    win32::MachineServices* services = backend.Services();
    if (services == nullptr) {
        return FailHandle(ERROR_NOT_SUPPORTED);
    }
    if (machineName != nullptr && machineName[0] != '\0') {
        return FailHandle(RPC_S_SERVER_UNAVAILABLE); // only the local machine is reached
    }
    if (databaseName != nullptr && ::strcasecmp(databaseName, "ServicesActive") != 0) {
        return FailHandle(ERROR_INVALID_NAME);
    }
    constexpr DWORD anyone = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                             SC_MANAGER_QUERY_LOCK_STATUS | GENERIC_READ | GENERIC_EXECUTE;
    // Any right beyond the anyone mask needs an administrator. For example, SC_MANAGER_CONNECT
    // alone passes for anyone, but SC_MANAGER_ALL_ACCESS does not.
    if ((desiredAccess & ~anyone) != 0 && !backend.UserIsAdministrator()) {
        return FailHandle(ERROR_ACCESS_DENIED);
    }
    // The handle keeps the whole requested mask, and later calls check rights against it rather
    // than against the user.
    return win32::detail::InsertObject(std::make_shared<ManagerHandle>(desiredAccess));
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,
                         LPCSTR, LPDWORD tagId, LPCSTR, LPCSTR serviceStartName, LPCSTR) {
    // The load-order group, dependencies and password are ignored; a tag request and any account
    // name are refused below.
    const auto owner = win32::detail::FindObjectOf<ManagerHandle>(manager);
    if (!owner || win32::ActiveBackend().Services() == nullptr) {
        return FailHandle(ERROR_INVALID_HANDLE);
    }
    if ((owner->Access & SC_MANAGER_CREATE_SERVICE) == 0) {
        return FailHandle(ERROR_ACCESS_DENIED);
    }
    // A null or empty name, or one containing a backslash or slash, is refused.
    if (serviceName == nullptr || serviceName[0] == '\0' || std::strpbrk(serviceName, "\\/") != nullptr) {
        return FailHandle(ERROR_INVALID_NAME);
    }
    // startType must be one of the five values 0 through 4; errorControl is stored without a
    // check.
    if (!IsDriverType(serviceType) || startType > SERVICE_DISABLED || binaryPathName == nullptr ||
        binaryPathName[0] == '\0' || tagId != nullptr) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    if (serviceStartName != nullptr && serviceStartName[0] != '\0') {
        return FailHandle(ERROR_INVALID_SERVICE_ACCOUNT); // a driver runs in no account
    }
    // The lock is held from the read to the write, so two creations of one name in this process
    // cannot both pass the duplicate check.
    std::lock_guard lock(DatabaseLock());
    std::vector<win32::ServiceRecord> services;
    if (const DWORD error = Machine().ReadServices(services); error != ERROR_SUCCESS) {
        return FailHandle(error);
    }
    if (Find(services, serviceName) != services.end()) {
        return FailHandle(ERROR_SERVICE_EXISTS);
    }
    win32::ServiceRecord record;
    record.Name = serviceName;
    // A null display name falls back to the service name.
    record.DisplayName = displayName != nullptr ? displayName : serviceName;
    record.ServiceType = serviceType;
    record.StartType = startType;
    record.ErrorControl = errorControl;
    record.BinaryPath = binaryPathName;
    services.push_back(record);
    // If the write fails, no handle is made and the error from WriteServices is reported.
    if (const DWORD error = Machine().WriteServices(services); error != ERROR_SUCCESS) {
        return FailHandle(error);
    }
    SetLastError(ERROR_SUCCESS);
    // The new handle gets the rights the caller asked for in desiredAccess, not those of the
    // manager handle.
    return win32::detail::InsertObject(std::make_shared<ServiceHandle>(record.Name, desiredAccess));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    const auto owner = win32::detail::FindObjectOf<ManagerHandle>(manager);
    if (!owner || win32::ActiveBackend().Services() == nullptr) {
        return FailHandle(ERROR_INVALID_HANDLE);
    }
    // Only null is refused here. An empty name is looked up like any other and ends as
    // ERROR_SERVICE_DOES_NOT_EXIST unless the database holds a record with an empty name.
    if (serviceName == nullptr) {
        return FailHandle(ERROR_INVALID_NAME);
    }
    std::lock_guard lock(DatabaseLock());
    std::vector<win32::ServiceRecord> services;
    if (const DWORD error = Machine().ReadServices(services); error != ERROR_SUCCESS) {
        return FailHandle(error);
    }
    const auto found = Find(services, serviceName);
    if (found == services.end()) {
        return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    // The handle takes the stored spelling of the name, whatever case the caller used.
    return win32::detail::InsertObject(std::make_shared<ServiceHandle>(found->Name, desiredAccess));
}

BOOL StartServiceA(SC_HANDLE handle, DWORD argumentCount, LPCSTR*) {
    const auto service = win32::detail::FindObjectOf<ServiceHandle>(handle);
    if (!service || win32::ActiveBackend().Services() == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if ((service->Access & SERVICE_START) == 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (argumentCount != 0) {
        return Fail(ERROR_INVALID_PARAMETER); // a driver takes no arguments
    }
    std::lock_guard lock(DatabaseLock());
    std::vector<win32::ServiceRecord> services;
    if (const DWORD error = Machine().ReadServices(services); error != ERROR_SUCCESS) {
        return Fail(error);
    }
    const auto record = Find(services, service->Name);
    if (record == services.end()) {
        // The record was there when the handle was opened and has since gone, so the service
        // counts as marked for delete.
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    if (record->StartType == SERVICE_DISABLED) {
        return Fail(ERROR_SERVICE_DISABLED);
    }
    // The database is read under the lock but not written: starting changes only the machine's
    // Running set.
    const DWORD error = StartDriverModule(Machine(), *record);
    // A driver that is already running is still recorded as running, but the call reports
    // ERROR_SERVICE_ALREADY_RUNNING as a failure.
    if (error == ERROR_SUCCESS || error == ERROR_SERVICE_ALREADY_RUNNING) {
        Machine().Running.insert(record->Name);
    }
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
    const auto service = win32::detail::FindObjectOf<ServiceHandle>(handle);
    if (!service || win32::ActiveBackend().Services() == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Stop is the only control. The control code is checked before the access right, so an unknown
    // control fails even on a handle without SERVICE_STOP.
    if (control != SERVICE_CONTROL_STOP) {
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
    }
    if ((service->Access & SERVICE_STOP) == 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    std::lock_guard lock(DatabaseLock());
    // Erasing from Running under the lock both tells whether the service was running and marks it
    // stopped, so two stops in this process cannot both reach StopDriver.
    const bool running = Machine().Running.erase(service->Name) != 0;
    if (running) {
        kernel::StopDriver(service->Name);
    }
    // The status is filled whether or not the driver was running, always as a stopped service of
    // type SERVICE_FILE_SYSTEM_DRIVER.
    if (status != nullptr) {
        *status = StatusOf(SERVICE_FILE_SYSTEM_DRIVER, false);
    }
    return running ? TRUE : Fail(ERROR_SERVICE_NOT_ACTIVE);
}

BOOL DeleteService(SC_HANDLE handle) {
    const auto service = win32::detail::FindObjectOf<ServiceHandle>(handle);
    if (!service || win32::ActiveBackend().Services() == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if ((service->Access & DELETE) == 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // Windows removes a service once its last handle is closed; the record
    // goes at once here, which differs only for a caller that keeps using
    // other handles of it (they then find it gone).
    std::lock_guard lock(DatabaseLock());
    std::vector<win32::ServiceRecord> services;
    if (const DWORD error = Machine().ReadServices(services); error != ERROR_SUCCESS) {
        return Fail(error);
    }
    const auto record = Find(services, service->Name);
    if (record == services.end()) {
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    services.erase(record);
    if (const DWORD error = Machine().WriteServices(services); error != ERROR_SUCCESS) {
        return Fail(error);
    }
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    // Only manager and service handles are accepted, so any other kind of object handle fails here
    // before RemoveObject is reached.
    const bool ours = win32::detail::FindObjectOf<ManagerHandle>(handle) != nullptr ||
                      win32::detail::FindObjectOf<ServiceHandle>(handle) != nullptr;
    if (!ours || !win32::detail::RemoveObject(handle)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}
