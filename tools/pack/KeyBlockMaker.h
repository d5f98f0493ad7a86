#pragma once

#include "app/PatchLayout.h"

#include <array>
#include <cstdint>
#include <span>

namespace pack {

using KeyBlockBytes = std::array<std::uint8_t, patch::KeyBlockSize>;

// The key block for image n (1..4): derived from the image's SHA-256 and n
// only, so packing the same input twice gives the same executable. Every
// place it selects lies inside the image (for images of at least 1,024
// bytes), which the restoring step checks.
KeyBlockBytes MakeKeyBlock(std::span<const std::uint8_t> image, int n);

} // namespace pack
