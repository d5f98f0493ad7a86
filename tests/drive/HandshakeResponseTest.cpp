/*
 * Checks HandshakeResponse, which turns six 16-bit words and two key bytes into a two-byte answer.
 * The tests require that every word and each key affect the answer, that zero words act like ones,
 * and that two answer bits stay clear over many inputs.
 */
#include "drive/HandshakeResponse.h"

#include <gtest/gtest.h>

#include <set>

using drive::HandshakeResponse;

TEST(HandshakeResponse, DependsOnEveryWordAndBothKeys) {
    const std::array<std::uint16_t, 6> words{0x1234, 0x0456, 0x789A, 0x0BCD, 0x0EF0, 0x1357};
    const auto base = HandshakeResponse(words, 0x00, 0x00);
    // All-zero keys add every word; changing any word must change the answer.
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto other = words;
        // Adding 0x0100 changes only the word's high byte.
        other[i] = static_cast<std::uint16_t>(other[i] + 0x0100);
        EXPECT_NE(HandshakeResponse(other, 0x00, 0x00), base) << "word " << i;
    }
    std::set<std::array<std::uint8_t, 2>> answers;
    for (unsigned key = 0; key < 256; ++key) {
        answers.insert(HandshakeResponse(words, static_cast<std::uint8_t>(key), 0x00));
        answers.insert(HandshakeResponse(words, 0x00, static_cast<std::uint8_t>(key)));
    }
    // The 512 key choices must give at least 9 distinct answers.
    EXPECT_GT(answers.size(), 8u) << "the keys must pick different step chains";
}

TEST(HandshakeResponse, ZeroWordsCountAsOneAndNeverDivideByZero) {
    const std::array<std::uint16_t, 6> zeros{};
    const std::array<std::uint16_t, 6> ones{1, 1, 1, 1, 1, 1};
    for (unsigned key = 0; key < 256; ++key) {
        const auto k = static_cast<std::uint8_t>(key);
        EXPECT_EQ(HandshakeResponse(zeros, k, k), HandshakeResponse(ones, k, k));
    }
}

TEST(HandshakeResponse, OutcomeBytesAreMasked) {
    // Seeds 1 to 1999 spread values over the words and keys; bit 5 of the first byte and bit 2 of
    // the second must be clear for every seed.
    for (unsigned seed = 1; seed < 2000; ++seed) {
        const std::array<std::uint16_t, 6> words{
            static_cast<std::uint16_t>(seed * 7919), static_cast<std::uint16_t>(seed * 104729),
            static_cast<std::uint16_t>(seed * 31),   static_cast<std::uint16_t>(seed ^ 0xBEEF),
            static_cast<std::uint16_t>(seed * 3),    static_cast<std::uint16_t>(seed + 17)};
        const auto r =
            HandshakeResponse(words, static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed >> 3));
        EXPECT_EQ(r[0] & 0x20, 0);
        EXPECT_EQ(r[1] & 0x04, 0);
    }
}
