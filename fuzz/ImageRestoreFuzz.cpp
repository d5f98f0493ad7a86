// Restoring a stored image with an arbitrary key block, NEW_FW sum and size.
//
// Input: the 1,024-byte key block, the NEW_FW sum (4 bytes), the image size
// (3 bytes, taken modulo 256 KiB + 1: every key byte reaches past the end of
// images up to 32 KiB, and beyond that the places only spread further), then
// the image's bytes, repeated to fill the size.
//
// Beyond "no crash" (the image is a buffer of exactly its size, so a step
// outside it is caught): an image under 1,024 bytes or one that a place of
// the key block points past is refused and left as it was; a restored image
// differs from its stored form only at the 1,024 places the key block names
// ((key byte k & 1Fh) + k * (size / 1024)); restoring twice gives the
// stored form back.

#include "app/ImageScrambler.h"
#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"

#include <array>
#include <vector>

namespace {

constexpr std::size_t Places = 1024;

std::size_t StatedPlace(std::uint8_t keyByte, std::size_t k, std::size_t size) {
    return std::size_t(keyByte & 0x1F) + k * (size / Places);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::ByteReader in(data, size);
    std::array<std::uint8_t, patch::KeyBlockSize> key{};
    const auto keyBytes = in.Take(key.size());
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    const auto newFwSum = static_cast<std::int32_t>(in.U32());
    const std::size_t imageSize = in.U24() % ((256u << 10) + 1);
    const auto pattern = in.Rest();

    std::vector<std::uint8_t> image(imageSize);
    for (std::size_t i = 0; i < imageSize && !pattern.empty(); ++i) {
        image[i] = pattern[i % pattern.size()];
    }
    const std::vector<std::uint8_t> stored = image;

    bool pointsOutside = false;
    std::vector<bool> place(imageSize, false);
    for (std::size_t k = 0; k < Places; ++k) {
        const std::size_t at = StatedPlace(key[k], k, imageSize);
        pointsOutside = pointsOutside || at >= imageSize;
        if (at < imageSize) {
            place[at] = true;
        }
    }

    const patch::RestoreResult result = patch::RestoreImage(image, patch::KeyBlockView(key), newFwSum);
    if (imageSize < patch::MinimumScrambledSize) {
        FUZZ_EXPECT(result == patch::RestoreResult::ImageTooSmall, "a short image is refused");
        FUZZ_EXPECT(image == stored, "a refused image is left as it was");
        return 0;
    }
    if (pointsOutside) {
        FUZZ_EXPECT(result == patch::RestoreResult::PositionOutsideImage,
                    "a key block pointing out is refused");
        FUZZ_EXPECT(image == stored, "a refused image is left as it was");
        return 0;
    }
    FUZZ_EXPECT(result == patch::RestoreResult::Restored, "an image the key block fits is restored");
    for (std::size_t i = 0; i < imageSize; ++i) {
        FUZZ_EXPECT(image[i] == stored[i] || place[i], "only the key block's places change");
    }
    FUZZ_EXPECT(patch::RestoreImage(image, patch::KeyBlockView(key), newFwSum) ==
                    patch::RestoreResult::Restored,
                "a restored image restores again");
    FUZZ_EXPECT(image == stored, "restoring twice gives the stored form back");
    return 0;
}
