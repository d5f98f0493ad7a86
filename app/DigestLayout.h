#pragma once

// Byte layout of the digest section: a second reserved block of the
// executable's initialised data, apart from the patch area, in which
// varnex-pack records the SHA-256 of each drive image it packs. The
// program reads it in place, like the patch area, through its own symbol.
//
//   offset  size  content
//   0       32    marker text and NUL padding (varnex-pack finds the block by it)
//   32      40    entry of image 1: state byte, 7 reserved bytes, 32-byte digest
//   72      40    entry of image 2
//   112     40    entry of image 3
//   152     40    entry of image 4
//
// A state byte of 0 means no digest for that image: the generic build
// and a copy packed by another tool hold zeros there and are flashed
// without the check. The program never reads the marker, so the marker text
// is not part of its code: the block is the only place in the program's
// file where the text occurs.

#include "app/PatchLayout.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace patch {

inline constexpr std::size_t DigestMarkerSlot = 32;
inline constexpr std::size_t DigestEntrySize = 40;
inline constexpr std::size_t DigestStateOffset = 0;
inline constexpr std::size_t DigestBytesOffset = 8;
inline constexpr std::size_t DigestSize = 32;
inline constexpr std::size_t DigestSectionSize = DigestMarkerSlot + DigestEntrySize * MaxImages;

// What the state byte of an entry says.
inline constexpr std::uint8_t DigestNotRecorded = 0;
inline constexpr std::uint8_t DigestSha256 = 1;

constexpr std::size_t DigestEntryOffset(int n) {
    return DigestMarkerSlot + DigestEntrySize * std::size_t(n - 1);
}

static_assert(DigestBytesOffset + DigestSize == DigestEntrySize);
static_assert(DigestEntryOffset(MaxImages + 1) == DigestSectionSize);

using DigestView = std::span<const std::uint8_t, DigestSectionSize>;
using MutableDigestView = std::span<std::uint8_t, DigestSectionSize>;

} // namespace patch
