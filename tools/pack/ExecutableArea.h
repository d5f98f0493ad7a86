#pragma once

// Finds the patch area in the bytes of an executable file: the marker's first
// 19 characters (the 20th may be '*' in a packaged copy), confirmed by the
// table keyword at its fixed offset, lying wholly inside a writable loaded
// segment's file bytes, i.e. the executable's initialised data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

// The file bytes of one writable loaded segment: where the executable's
// initialised data lies.
struct LoadedRange {
    std::uint64_t Offset;
    std::uint64_t Size;
};

// The writable PT_LOAD segments of a 64-bit little-endian ELF executable or
// position-independent executable. Throws PackError for any other file.
std::vector<LoadedRange> WritableSegments(std::span<const std::uint8_t> file, const std::string& name);

// The marker without its 20th character, which a packaged copy changes: the
// finder takes the one place where these 19 characters occur as the start of
// the area.
inline constexpr std::string_view MarkerPrefix = "[Programmed by Vesk";

// The file offset of the area. Throws PackError when the file is not a
// 64-bit ELF executable, holds no marker or more than one, the marker does
// not start a whole area in initialised data, or a switch or image entry of
// that area is not laid out as the packaging step expects (key text, '=',
// value, NUL). `name` is for messages.
std::size_t LocatePatchArea(std::span<const std::uint8_t> file, const std::string& name);

} // namespace pack
