#pragma once

// Reads a packaging profile (JSON) and the firmware files it names. The
// format is described in README.md; firmware paths are relative to the
// profile's folder. Throws PackError with one line naming the problem.

#include "tools/pack/PackProfile.h"

#include <filesystem>
#include <string>

namespace pack {

PackProfile ReadProfile(const std::filesystem::path& profileFile);

// The same from a text already read; `baseDir` resolves the firmware paths.
PackProfile ParseProfile(const std::string& json, const std::filesystem::path& baseDir);

// Reads a whole file; PackError when it is missing, unreadable or larger
// than `limit` bytes.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file, const char* what,
                                        std::uintmax_t limit);

} // namespace pack
