// LoadLibraryA finds three built-in modules: "advapi32.dll", the ASPI
// manager "WNASPI32" and "setupapi.dll". Each exists unless the machine
// declares it missing, and so does each of their entry points.

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/Objects.h"
#include "platform/win32/Security.h"
#include "platform/win32/SetupApi.h"
#include "platform/win32/aspi/AspiManager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace {

// One entry point of a built-in module: the module's key as ModuleKey makes it, the exported name,
// and the function it leads to.
struct Export {
    std::string_view Module;
    std::string_view Name;
    FARPROC Address;
};

// Casts any function pointer to FARPROC so that entries of different signatures fit one table.
// Callers must cast it back to the real type before calling.
template <class F> FARPROC Entry(F function) {
    return reinterpret_cast<FARPROC>(function);
}

const std::array<Export, 10> Exports = {{
    {"advapi32", "AllocateAndInitializeSid", Entry(&win32::detail::AllocateAndInitializeSid)},
    {"advapi32", "CheckTokenMembership", Entry(&win32::detail::CheckTokenMembership)},
    {"advapi32", "FreeSid", Entry(&win32::detail::FreeSid)},
    {"wnaspi32", "GetASPI32SupportInfo", Entry(&win32::aspi::GetASPI32SupportInfo)},
    {"wnaspi32", "SendASPI32Command", Entry(&win32::aspi::SendASPI32Command)},
    {"setupapi", "SetupDiGetClassDevsA", Entry(&win32::detail::SetupDiGetClassDevsA)},
    {"setupapi", "SetupDiEnumDeviceInfo", Entry(&win32::detail::SetupDiEnumDeviceInfo)},
    {"setupapi", "SetupDiGetDeviceInstallParamsA", Entry(&win32::detail::SetupDiGetDeviceInstallParamsA)},
    {"setupapi", "SetupDiSetClassInstallParamsA", Entry(&win32::detail::SetupDiSetClassInstallParamsA)},
    {"setupapi", "SetupDiCallClassInstaller", Entry(&win32::detail::SetupDiCallClassInstaller)},
}};

// The object behind an HMODULE: only the key, which GetProcAddress matches against Exports. Each
// LoadLibraryA call makes a new object with its own handle.
class Module final : public win32::detail::KernelObject {
public:
    explicit Module(std::string name) : Name(std::move(name)) {}
    const std::string Name;
};

// "C:\WINDOWS\SYSTEM\WNASPI32.DLL" and "wnaspi32" name the same module.
std::string ModuleKey(std::string_view name) {
    const auto slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The size check keeps a bare ".dll" as it is. "WNASPI32.DLL", lowered to "wnaspi32.dll",
    // loses its suffix and leaves "wnaspi32".
    if (key.size() > 4 && key.ends_with(".dll")) {
        key.resize(key.size() - 4);
    }
    return key;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string key = ModuleKey(name);
    // A module is built in only when some Exports entry carries its key, and it loads only when
    // the machine also says it has it.
    const bool builtIn =
        std::any_of(Exports.begin(), Exports.end(), [&](const Export& e) { return e.Module == key; });
    if (!builtIn || !win32::ActiveBackend().HasModule(key)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return win32::detail::InsertObject(std::make_shared<Module>(key));
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name) {
    const auto module = win32::detail::FindObjectOf<Module>(handle);
    if (!module || name == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    for (const Export& e : Exports) {
        if (e.Module == module->Name && e.Name == name) {
            // An entry that the machine declares missing ends the search and fails as if it were
            // not exported.
            if (!win32::ActiveBackend().HasEntryPoint(e.Module, e.Name)) {
                break;
            }
            return e.Address;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE handle) {
    // The type check comes first, so FreeLibrary refuses a handle to an event, token or other
    // object rather than removing it.
    if (!win32::detail::FindObjectOf<Module>(handle) || !win32::detail::RemoveObject(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
