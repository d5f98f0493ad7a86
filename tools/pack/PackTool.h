#pragma once

// The two jobs of varnex-pack, apart from its command line.

#include <filesystem>
#include <string>

namespace pack {

// Writes a packaged copy of `generic` to `output`, with the permission bits
// of `generic` (never setuid, setgid or sticky). Refuses an output that is
// one of the inputs or that exists and is not a regular file. Throws
// PackError; on a refusal no output file is left behind. Records the SHA-256
// of each image in the copy's digest section and returns true; returns false
// when `generic` has no digest section (the copy is then flashed unchecked).
bool PackExecutable(const std::filesystem::path& profile, const std::filesystem::path& generic,
                    const std::filesystem::path& output);

// What the executable's patch area holds, as indented JSON; per image also
// the digest recorded for it and whether the restored image matches it.
std::string DumpExecutable(const std::filesystem::path& executable);

} // namespace pack
