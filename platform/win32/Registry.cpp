/*
 * Opens keys under HKEY_LOCAL_MACHINE and writes string values by full path through the active
 * backend, with each open key held in the handle table as its path. The base Backend's registry
 * calls return ERROR_NOT_SUPPORTED, so a machine that does not override them makes RegCreateKeyExA
 * fail with that code.
 */
#include "platform/win32/Registry.h"

#include "platform/win32/Backend.h"
#include "platform/win32/Objects.h"

#include <string>

namespace {

// An open key: its full path from its root.
class RegistryKey final : public win32::detail::KernelObject {
public:
    explicit RegistryKey(std::string path) : Path(std::move(path)) {}
    std::string Path;
};

const char* RootName(HKEY key) {
    return key == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : nullptr;
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                     LPDWORD disposition) {
    const char* root = RootName(key);
    if (root == nullptr || subKey == nullptr || result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // For example, subKey "Software\X" gives "HKEY_LOCAL_MACHINE\Software\X". Errors are returned,
    // not set as the last error.
    const std::string path = std::string(root) + "\\" + subKey;
    const DWORD error = win32::ActiveBackend().RegistryOpenKey(path);
    if (error != ERROR_SUCCESS) {
        return static_cast<LONG>(error);
    }
    *result = win32::detail::InsertObject(std::make_shared<RegistryKey>(path));
    if (disposition != nullptr) {
        *disposition = REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    const auto open = win32::detail::FindObjectOf<RegistryKey>(key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (type != REG_SZ || (data == nullptr && size != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    // A string value's size counts its NUL; the text ends at the first one.
    std::string value(reinterpret_cast<const char*>(data), size);
    // Data "abc\0" with size 4 gives "abc", while data with no NUL is kept whole. A null value
    // name is passed to the backend as an empty string.
    value = value.substr(0, value.find('\0'));
    return static_cast<LONG>(
        win32::ActiveBackend().RegistrySetString(open->Path, valueName != nullptr ? valueName : "", value));
}

DWORD win32::Backend::RegistryOpenKey(const std::string&) {
    return ERROR_NOT_SUPPORTED;
}

DWORD win32::Backend::RegistrySetString(const std::string&, const std::string&, const std::string&) {
    return ERROR_NOT_SUPPORTED;
}

LONG RegCloseKey(HKEY key) {
    return win32::detail::RemoveObject(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
