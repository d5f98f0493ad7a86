#pragma once

// The image scrambler. A stored image differs from the drive image at 1,024
// places, one in each 1/1024 slice of the image: place k lies at
// (key byte k & ScramblerBitMask) + k * (size / 1024) and is XORed with key
// byte k, or for a few k with the low byte of the NEW_FW sum. Positions and
// values do not depend on the image's contents, so the same step turns a
// drive image into its stored form (packaging) and back (the flash worker).
//
// These constants are shared by the worker and varnex-pack; changing any of
// them makes every packaged executable restore wrong images.

#include "app/PatchLayout.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace patch {

inline constexpr std::uint8_t ScramblerBitMask = 0x1F;
inline constexpr int ScramblerModulus = 5;
// Places k with (k + 1) % ScramblerModulus among these take the NEW_FW sum.
inline constexpr int ScramblerResidues[] = {1, 3};
inline constexpr std::size_t ScrambledPlaces = KeyBlockSize;
// Below this size the slices would be empty and the places would pile up.
inline constexpr std::size_t MinimumScrambledSize = ScrambledPlaces;

// Where place k of an image of `imageSize` bytes lies for key byte `keyByte`.
std::size_t ScramblePosition(std::uint8_t keyByte, std::size_t k, std::size_t imageSize);

// What place k is XORed with.
std::uint8_t ScrambleValue(std::uint8_t keyByte, std::size_t k, std::int32_t newFwSum);

enum class RestoreResult {
    Restored,
    ImageTooSmall,        // fewer than 1,024 bytes: the image is left as it was
    PositionOutsideImage, // the key block points past the end: left as it was
};

// Applies the scrambler to `image` in place. Checks every place before it
// changes a byte, so a refused image is untouched and nothing outside it is
// ever read or written. Applying it twice gives the input back.
RestoreResult RestoreImage(std::span<std::uint8_t> image, KeyBlockView keyBlock, std::int32_t newFwSum);

const char* RestoreResultText(RestoreResult result);

} // namespace patch
