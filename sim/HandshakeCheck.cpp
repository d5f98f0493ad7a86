#include "sim/HandshakeCheck.h"

namespace sim {
namespace {

// The key bytes are masked before their bits choose the steps, and the two
// bytes of the outcome are masked before they are compared.
constexpr std::uint8_t Key32Mask = 0xA7;
constexpr std::uint8_t Key33Mask = 0x5E;
constexpr std::uint8_t HighByteMask = 0xDF;
constexpr std::uint8_t LowByteMask = 0xFB;

// The firmware works in 16-bit words; a zero word or a zero intermediate
// counts as 1, so that nothing divides by zero or collapses to zero.
std::uint16_t AtLeastOne(std::uint32_t value) {
    const auto word = static_cast<std::uint16_t>(value & 0xFFFF);
    return word != 0 ? word : std::uint16_t{1};
}

// The four operations a 2-bit field selects, in field-value order.
std::uint16_t Combine(std::uint8_t field, std::uint16_t running, std::uint16_t next) {
    switch (field) {
    case 0b00:
        return AtLeastOne(std::uint32_t{running} + next);
    case 0b01:
        return AtLeastOne(std::uint32_t{running} - next);
    case 0b10:
        return AtLeastOne(std::uint32_t{running} * next);
    default:
        return AtLeastOne(running / next);
    }
}

} // namespace

std::array<std::uint8_t, 2> ExpectedHandshakeResponse(const std::array<std::uint16_t, 6>& challengeWords,
                                                      std::uint8_t key32, std::uint8_t key33) {
    const std::uint8_t selector = static_cast<std::uint8_t>((key32 & Key32Mask) ^ (key33 & Key33Mask));
    std::uint16_t running = AtLeastOne(challengeWords[0]);
    // Words 1 to 4 are folded in by the selector's fields, lowest field first.
    for (int field = 0; field < 4; ++field) {
        const auto op = static_cast<std::uint8_t>((selector >> (2 * field)) & 0b11);
        running = Combine(op, running, AtLeastOne(challengeWords[field + 1]));
    }
    // Word 5 is mixed in last, by exclusive or.
    running = AtLeastOne(running ^ AtLeastOne(challengeWords[5]));
    return {static_cast<std::uint8_t>((running >> 8) & HighByteMask),
            static_cast<std::uint8_t>(running & LowByteMask)};
}

} // namespace sim
