/*
 * Computes where each scrambled place lies and what it is XORed with; RestoreImage checks every
 * position against the image size before it applies any of them in place.
 */
#include "app/ImageScrambler.h"

#include <algorithm>

namespace patch {

// The slice width is the size divided by 1,024, rounded down: for a 2,048-byte image, place 3 with
// key byte 0x25 lies at 0x05 + 3 * 2 = 11.
std::size_t ScramblePosition(std::uint8_t keyByte, std::size_t k, std::size_t imageSize) {
    return std::size_t(keyByte & ScramblerBitMask) + k * (imageSize / ScrambledPlaces);
}

// Residues 1 and 3 pick the NEW_FW sum's low byte, so places 0, 2, 5, 7, 10 and so on take it.
std::uint8_t ScrambleValue(std::uint8_t keyByte, std::size_t k, std::int32_t newFwSum) {
    const int residue = static_cast<int>((k + 1) % ScramblerModulus);
    if (std::find(std::begin(ScramblerResidues), std::end(ScramblerResidues), residue) !=
        std::end(ScramblerResidues)) {
        return static_cast<std::uint8_t>(newFwSum & 0xFF);
    }
    return keyByte;
}

RestoreResult RestoreImage(std::span<std::uint8_t> image, KeyBlockView keyBlock, std::int32_t newFwSum) {
    if (image.size() < MinimumScrambledSize) {
        return RestoreResult::ImageTooSmall;
    }
    // For a 1,024-byte image the slices are one byte wide, so key byte 0x1F at place 1,023 points
    // to 1,054 and the whole image is refused.
    for (std::size_t k = 0; k < ScrambledPlaces; ++k) {
        if (ScramblePosition(keyBlock[k], k, image.size()) >= image.size()) {
            return RestoreResult::PositionOutsideImage;
        }
    }
    // When slices are narrower than 32 bytes two places can share a byte; XOR applies both values
    // there, and a second run still undoes them.
    for (std::size_t k = 0; k < ScrambledPlaces; ++k) {
        image[ScramblePosition(keyBlock[k], k, image.size())] ^= ScrambleValue(keyBlock[k], k, newFwSum);
    }
    return RestoreResult::Restored;
}

const char* RestoreResultText(RestoreResult result) {
    switch (result) {
    case RestoreResult::Restored:
        return "restored";
    case RestoreResult::ImageTooSmall:
        return "image shorter than 1,024 bytes";
    case RestoreResult::PositionOutsideImage:
        return "key block points outside the image";
    }
    return "unknown";
}

} // namespace patch
