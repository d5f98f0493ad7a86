#pragma once

// The layer's own entry into its file calls: CreateFileA hands names that
// are not devices to CreateDiskFile.

#include "platform/win32/Types.h"

namespace win32::detail {

HANDLE CreateDiskFile(LPCSTR fileName, DWORD desiredAccess, DWORD creationDisposition);

} // namespace win32::detail
