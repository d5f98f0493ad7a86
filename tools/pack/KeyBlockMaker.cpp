#include "tools/pack/KeyBlockMaker.h"

#include "app/ImageScrambler.h"
#include "app/Sha256.h"

#include <algorithm>
#include <vector>

namespace pack {

using patch::Sha256;
using patch::Sha256Digest;

KeyBlockBytes MakeKeyBlock(std::span<const std::uint8_t> image, int n) {
    // SHA-256 in counter mode over (image digest, image number, counter).
    const Sha256Digest seed = Sha256(image);
    KeyBlockBytes block{};
    std::vector<std::uint8_t> input(seed.begin(), seed.end());
    input.push_back(static_cast<std::uint8_t>(n));
    input.push_back(0);
    for (std::size_t filled = 0, counter = 0; filled < block.size(); ++counter) {
        input.back() = static_cast<std::uint8_t>(counter);
        const Sha256Digest chunk = Sha256(input);
        const std::size_t take = std::min(chunk.size(), block.size() - filled);
        std::copy_n(chunk.begin(), take, block.begin() + std::ptrdiff_t(filled));
        filled += take;
    }
    // A small image has slices shorter than the bit mask reaches; there the
    // place is moved to the start of its slice.
    for (std::size_t k = 0; k < block.size(); ++k) {
        if (patch::ScramblePosition(block[k], k, image.size()) >= image.size()) {
            block[k] &= static_cast<std::uint8_t>(~patch::ScramblerBitMask);
        }
    }
    return block;
}

} // namespace pack
