#pragma once

// The flash profile blobs: payload supplied with the product, one blob per
// profile group, back to back in group order. The program sends them
// unchanged; a drive carries the same bytes in its own firmware, so these
// bytes are all that a simulated drive shares with the program. Where each
// blob lies and how it travels are each side's own statement.

#include <cstddef>
#include <cstdint>
#include <span>

namespace drive {

inline constexpr std::size_t ProfileStoreSize = 20728;

std::span<const std::uint8_t, ProfileStoreSize> ProfileStore();

} // namespace drive
