/*
 * Makes arbitrary bytes fit for a one-line message. Printable ASCII and well-formed UTF-8
 * characters from U+00A0 up are kept, and every other byte becomes an escape, so no control
 * character or broken sequence reaches the output.
 */
#include "sim/fileio/MessageText.h"

#include <cstdio>

namespace fileio {
namespace {

// Length of the valid UTF-8 sequence at `at` that encodes a character from
// U+00A0 up (below it are C1 controls and overlong forms), or 0.
std::size_t PrintableSequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length, this is the smallest code each length may carry, so overlong forms such
    // as E0 80 80 and the C1 controls (C2 85 is U+0085) give 0.
    const char32_t smallest[] = {0, 0, 0xA0, 0x800, 0x10000};
    const bool valid = code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

} // namespace

std::string EscapeForMessage(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const std::size_t length = PrintableSequenceLength(text, i); length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
        }
        // Advances one byte at a time, so after a bad sequence the bytes following its lead are
        // examined afresh.
        ++i;
    }
    return out;
}

std::string ShortName(std::string_view text, std::size_t maxBytes) {
    // Counts bytes, so the cut may fall inside a multi-byte character; the result is at most
    // maxBytes plus 3 bytes.
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    return std::string(text.substr(0, maxBytes)) + "...";
}

} // namespace fileio
