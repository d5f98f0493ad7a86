/*
 * Packs text fields and whole IDENTIFY data into their ATA layout.
 */
#include "sim/ide/AtaIdentify.h"

namespace sim::ide {

// Fills characters/2 words from firstWord; bytes past the text become blanks, and text beyond is
// cut. Example: "1.0" in 8 characters gives 0x312E, 0x3020, 0x2020, 0x2020.
void PutAtaString(IdentifyWords& words, std::size_t firstWord, std::size_t characters,
                  std::string_view text) {
    for (std::size_t i = 0; i < characters; i += 2) {
        const auto at = [&](std::size_t k) -> std::uint16_t {
            return k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ';
        };
        words[firstWord + i / 2] = static_cast<std::uint16_t>(at(i) << 8 | at(i + 1));
    }
}

std::vector<std::uint8_t> IdentifyBytes(const IdentifyWords& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (std::uint16_t word : words) {
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

} // namespace sim::ide
