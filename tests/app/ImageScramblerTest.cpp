/*
 * Checks the image scrambler from both sides. RestoreImage applied twice with the same key block
 * and NEW_FW sum returns the original bytes, and a different sum gives a different image. Images
 * it cannot handle are refused and left unchanged. pack::MakeKeyBlock gives blocks that depend on
 * the image and the seed, with every place inside the image. Test images come from Pattern, and
 * Differences counts the changed bytes.
 */
#include "app/ImageScrambler.h"
#include "tools/pack/KeyBlockMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace patch;

namespace {

// Deterministic pseudo-random bytes: one linear congruential step per byte, keeping the top 8 bits
// of the 32-bit state, so a shorter pattern is always a prefix of a longer one.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// Counts positions where the two differ; only a's length is used, so b must be at least as long.
std::size_t Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i];
    }
    return count;
}

} // namespace

TEST(ImageScrambler, TwiceGivesTheInputBackAndOnceChangesAtMost1024Bytes) {
    // Sizes include exactly 1024, one byte more, an odd size and several large ones, so size /
    // 1024 is exercised with and without a remainder.
    for (std::size_t size : {1024u, 1025u, 4103u, 131072u, 1048576u, 2097152u}) {
        const auto plain = Pattern(size);
        const auto key = pack::MakeKeyBlock(plain, 1);
        auto image = plain;
        // The sum is that of the NEW_FW text "RI03"; restoring is its own inverse, so this first
        // call scrambles the plain pattern.
        ASSERT_EQ(RestoreImage(image, KeyBlockView(key), 'R' + 'I' + '0' + '3'), RestoreResult::Restored);
        const std::size_t changed = Differences(plain, image);
        EXPECT_GT(changed, 0u) << size;
        EXPECT_LE(changed, ScrambledPlaces) << size;
        ASSERT_EQ(RestoreImage(image, KeyBlockView(key), 'R' + 'I' + '0' + '3'), RestoreResult::Restored);
        EXPECT_EQ(image, plain) << size;
    }
}

TEST(ImageScrambler, RestoringWithAnotherNewFwSumGivesAnotherImage) {
    const auto plain = Pattern(65536);
    const auto key = pack::MakeKeyBlock(plain, 2);
    auto image = plain;
    RestoreImage(image, KeyBlockView(key), 'R' + 'I' + '0' + '2');
    RestoreImage(image, KeyBlockView(key), 'R' + 'I' + '0' + '3');
    EXPECT_NE(image, plain);
}

TEST(ImageScrambler, RefusesImagesItCannotRestoreWithoutTouchingThem) {
    std::array<std::uint8_t, KeyBlockSize> zeroKey{};
    std::array<std::uint8_t, KeyBlockSize> farKey;
    farKey.fill(0xFF); // the last place lies at 31 + 1023 * (size / 1024)
    struct Case {
        const char* Name;
        std::size_t Size;
        const std::array<std::uint8_t, KeyBlockSize>* Key;
        RestoreResult Expected;
    };
    // With every key byte 0xFF, a 1024-byte image puts the last place at 31 + 1023 = 1054, past
    // index 1023; a 1054-byte image puts it at 1054, one past its last index 1053.
    const Case cases[] = {
        {"empty", 0, &zeroKey, RestoreResult::ImageTooSmall},
        {"one byte", 1, &zeroKey, RestoreResult::ImageTooSmall},
        {"1023 bytes", 1023, &zeroKey, RestoreResult::ImageTooSmall},
        {"key reaching past the end", 1024, &farKey, RestoreResult::PositionOutsideImage},
        {"key reaching one byte past the end", 1054, &farKey, RestoreResult::PositionOutsideImage},
    };
    for (const auto& c : cases) {
        // Exactly sized, so that AddressSanitizer sees any byte read or
        // written outside the image.
        auto image = Pattern(c.Size);
        const auto before = image;
        EXPECT_EQ(RestoreImage(image, KeyBlockView(*c.Key), 0), c.Expected) << c.Name;
        // A refusal must leave every byte as it was.
        EXPECT_EQ(image, before) << c.Name;
    }
}

TEST(KeyBlockMaker, SameImageSameBlockAndEveryPlaceInside) {
    const auto image = Pattern(1024);
    const auto key = pack::MakeKeyBlock(image, 1);
    EXPECT_EQ(key, pack::MakeKeyBlock(image, 1));
    EXPECT_NE(key, pack::MakeKeyBlock(image, 2));
    EXPECT_NE(key, pack::MakeKeyBlock(Pattern(1025), 1));
    for (std::size_t k = 0; k < key.size(); ++k) {
        // Each key byte k, mapped through ScramblePosition, must land inside the 1024-byte image.
        EXPECT_LT(ScramblePosition(key[k], k, image.size()), image.size()) << k;
    }
}
