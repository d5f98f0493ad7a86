#include "drive/HandshakeResponse.h"

namespace drive {
namespace {

// Masks applied to the two key bytes before their bits choose the steps,
// and to the two bytes of the outcome.
constexpr std::uint8_t KeyMask32 = 0xA7;
constexpr std::uint8_t KeyMask33 = 0x5E;
constexpr std::uint8_t ResultMaskHigh = 0xDF;
constexpr std::uint8_t ResultMaskLow = 0xFB;

// A zero word or intermediate result counts as 1, so that no step divides by
// zero or collapses the chain to zero.
std::uint16_t NonZero(std::uint32_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    return v == 0 ? 1 : v;
}

std::uint16_t Step(unsigned op, std::uint16_t left, std::uint16_t right) {
    switch (op & 3u) {
    case 0:
        return NonZero(std::uint32_t{left} + right);
    case 1:
        return NonZero(std::uint32_t{left} - right);
    case 2:
        return NonZero(std::uint32_t{left} * right);
    case 3:
        return NonZero(left / right);
    }
    return left;
}

} // namespace

std::array<std::uint8_t, 2> HandshakeResponse(const std::array<std::uint16_t, 6>& words, std::uint8_t key32,
                                              std::uint8_t key33) {
    const unsigned selector = static_cast<std::uint8_t>((key32 & KeyMask32) ^ (key33 & KeyMask33));
    std::uint16_t acc = NonZero(words[0]);
    // Four 2-bit fields, lowest first, each combine the running value with
    // the next word.
    for (unsigned i = 0; i < 4; ++i) {
        acc = Step(selector >> (2 * i), acc, NonZero(words[i + 1]));
    }
    acc = NonZero(acc ^ NonZero(words[5]));
    return {static_cast<std::uint8_t>((acc >> 8) & ResultMaskHigh),
            static_cast<std::uint8_t>(acc & ResultMaskLow)};
}

} // namespace drive
