// The built-in "setupapi.dll": the present devices of the CD-ROM interface
// class as one device information set, and the property change that stops
// or starts one of them. The machine does the stopping (MachineServices.h).

#include "platform/win32/SetupApi.h"

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/MachineServices.h"
#include "platform/win32/Objects.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// A device of a set, with the class install parameters last set for it.
struct SetMember {
    std::string Id;
    std::optional<SP_PROPCHANGE_PARAMS> Change;
};

class DeviceSet final : public win32::detail::KernelObject {
public:
    std::mutex Lock;
    std::vector<SetMember> Members;
};

// Device instance handles as the set hands them out: small, never 0.
DWORD InstanceOf(std::size_t index) {
    return static_cast<DWORD>(index + 1);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The member that a filled SP_DEVINFO_DATA names, or null with the error set.
SetMember* MemberOf(DeviceSet& set, const SP_DEVINFO_DATA* data) {
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    if (data->DevInst == 0 || data->DevInst > set.Members.size()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return nullptr;
    }
    return &set.Members[data->DevInst - 1];
}

} // namespace

namespace win32::detail {

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND, DWORD flags) {
    win32::MachineServices* services = win32::ActiveBackend().Services();
    if (services == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    // Only the one question the program asks: the present members of the
    // CD-ROM interface class. (DIGCF_PROFILE changes nothing on a machine
    // with one hardware profile.)
    if (classGuid == nullptr || !(*classGuid == GUID_DEVINTERFACE_CDROM) ||
        (flags & DIGCF_DEVICEINTERFACE) == 0 || (flags & DIGCF_ALLCLASSES) != 0 ||
        (enumerator != nullptr && enumerator[0] != '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<DeviceSet>();
    for (std::string& id : services->CdromDevices()) {
        set->Members.push_back({std::move(id), std::nullopt});
    }
    return InsertObject(std::move(set));
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data) {
    const auto set = FindObjectOf<DeviceSet>(handle);
    if (!set) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    std::lock_guard lock(set->Lock);
    if (index >= set->Members.size()) {
        return Fail(ERROR_NO_MORE_ITEMS);
    }
    data->ClassGuid = GUID_DEVCLASS_CDROM;
    data->DevInst = InstanceOf(index);
    data->Reserved = 0;
    return TRUE;
}

BOOL SetupDiSetClassInstallParamsA(HDEVINFO handle, SP_DEVINFO_DATA* data, SP_CLASSINSTALL_HEADER* params,
                                   DWORD size) {
    const auto set = FindObjectOf<DeviceSet>(handle);
    if (!set) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard lock(set->Lock);
    SetMember* member = MemberOf(*set, data);
    if (member == nullptr) {
        return FALSE;
    }
    if (params == nullptr) {
        member->Change.reset();
        return TRUE;
    }
    if (params->cbSize != sizeof(SP_CLASSINSTALL_HEADER) || params->InstallFunction != DIF_PROPERTYCHANGE ||
        size != sizeof(SP_PROPCHANGE_PARAMS)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    SP_PROPCHANGE_PARAMS change;
    std::memcpy(&change, params, sizeof change);
    if (change.StateChange < DICS_ENABLE || change.StateChange > DICS_STOP ||
        (change.Scope != DICS_FLAG_GLOBAL && change.Scope != DICS_FLAG_CONFIGSPECIFIC)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    member->Change = change;
    return TRUE;
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO handle, SP_DEVINFO_DATA* data) {
    const auto set = FindObjectOf<DeviceSet>(handle);
    win32::MachineServices* services = win32::ActiveBackend().Services();
    if (!set || services == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (function != DIF_PROPERTYCHANGE) {
        return Fail(ERROR_DI_DO_DEFAULT);
    }
    std::lock_guard lock(set->Lock);
    SetMember* member = MemberOf(*set, data);
    if (member == nullptr) {
        return FALSE;
    }
    if (!member->Change) {
        return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
    }
    // Stop and start are what the flash needs; enabling and disabling
    // would change the devices' configuration beyond this run.
    const DWORD state = member->Change->StateChange;
    if (state != DICS_STOP && state != DICS_START) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    const DWORD error = services->ChangeCdromDevice(member->Id, state == DICS_START);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    return TRUE;
}

BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO handle, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_A* params) {
    const auto set = FindObjectOf<DeviceSet>(handle);
    if (!set) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (params == nullptr || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A)) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    std::lock_guard lock(set->Lock);
    SetMember* member = MemberOf(*set, data);
    if (member == nullptr) {
        return FALSE;
    }
    const DWORD size = params->cbSize;
    std::memset(params, 0, sizeof *params);
    params->cbSize = size;
    // A stop or start here never leaves the device waiting for a restart.
    params->Flags = 0;
    return TRUE;
}

} // namespace win32::detail
