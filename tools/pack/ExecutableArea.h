#pragma once

// Finds the patch area in the bytes of an executable file: the marker's first
// 19 characters (the 20th may be '*' in a packaged copy), confirmed by the
// table keyword at its fixed offset, lying wholly inside a writable loaded
// segment's file bytes, i.e. the executable's initialised data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pack {

// The file offset of the area. Throws PackError when the file is not a
// 64-bit ELF executable, holds no marker or more than one, or the marker
// does not start a whole area in initialised data. `name` is for messages.
std::size_t LocatePatchArea(std::span<const std::uint8_t> file, const std::string& name);

} // namespace pack
