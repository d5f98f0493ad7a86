#pragma once

// Windows file names to the real files behind them, and the check that a
// module file may be loaded into the kernel side.

#include "platform/win32/MachineServices.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace win32::detail {

// The real path of a full Windows name ("C:\TEMP\ZRZ.SYS", either
// separator): below the root whose Windows name is its longest prefix, with
// every further component in lower case. Nothing when the name is not
// absolute, lies below no root, or has a component that could step out of
// one ("..", ".", a drive or stream colon).
std::optional<std::filesystem::path> RealPathOf(std::string_view windowsName,
                                                const std::vector<FileRoot>& roots);

// True when `file` is a regular file (not a link) and it and each folder
// above it up to the trust boundary belong to the trusted owner and can be
// written by nobody else. A folder above the boundary is not looked at. A
// folder that others may write but whose sticky bit keeps them from
// renaming entries they do not own passes when it belongs to root or the
// owner. `problem` says what failed.
bool ModuleFileTrusted(const std::filesystem::path& file, const ModuleTrust& trust, std::string& problem);

} // namespace win32::detail
