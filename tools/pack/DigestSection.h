#pragma once

// The digest section in the bytes of an executable file (app/DigestLayout.h):
// found by its marker, which must occur once and start a whole section
// inside a writable loaded segment's file bytes.

#include "app/DigestLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pack {

// The marker that starts the section; app/DigestArea.S writes the same text.
inline constexpr std::string_view DigestMarker = "[Varnex image digests]";
static_assert(DigestMarker.size() < patch::DigestMarkerSlot);

// The file offset of the section, or nothing when the file holds no marker
// (a generic build from before the section existed: its copies are packed
// without digests). Throws PackError when the marker occurs more than once
// or does not start a whole section in initialised data. `name` is for
// messages.
std::optional<std::size_t> LocateDigestSection(std::span<const std::uint8_t> file, const std::string& name);

} // namespace pack
