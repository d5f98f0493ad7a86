#pragma once

// Reads a packaging profile (JSON) and the firmware files it names. The
// format is described in README.md; firmware paths are relative to the
// profile's folder and stay inside it. Throws PackError with one line naming
// the problem.

#include "sim/fileio/SafeFile.h"
#include "tools/pack/PackProfile.h"

#include <filesystem>
#include <string>

namespace pack {

PackProfile ReadProfile(const std::filesystem::path& profileFile);

// The same from a text already read; `baseDir` resolves the firmware paths.
PackProfile ParseProfile(const std::string& json, const std::filesystem::path& baseDir);

// A whole regular file of at most `limit` bytes, with its identity and mode;
// PackError when it is missing, unreadable, not a regular file or larger.
// `what` names it in messages ("profile", "executable").
fileio::FileContents ReadInputFile(const std::filesystem::path& file, const char* what, std::uintmax_t limit);

// Profiles are small; anything larger is not one.
inline constexpr std::uintmax_t ProfileLimit = 1 << 20;

} // namespace pack
