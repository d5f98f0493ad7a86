#pragma once

// The 256 words of IDENTIFY DEVICE and IDENTIFY PACKET DEVICE data, and the
// text fields in them: two characters per word, the first in the high byte,
// padded with blanks.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sim::ide {

using IdentifyWords = std::array<std::uint16_t, 256>;

void PutAtaString(IdentifyWords& words, std::size_t firstWord, std::size_t characters, std::string_view text);

// The words as they cross the data register: each word low byte first.
std::vector<std::uint8_t> IdentifyBytes(const IdentifyWords& words);

} // namespace sim::ide
