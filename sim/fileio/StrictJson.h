#pragma once

// JSON as the machine files and packaging profiles take it: no key twice in
// one object (the library would keep one of them silently), no nesting
// deeper than any of those files needs (refused while parsing, before a
// deep document costs memory or a recursive walk), no number outside the
// range of a double. The problem reads after the file's name.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fileio {

// Objects and lists inside each other; the deepest file format nests 5.
inline constexpr int MaxJsonDepth = 16;

struct JsonDocument {
    nlohmann::json Value;
    std::string Problem; // empty on success
    explicit operator bool() const { return Problem.empty(); }
};

JsonDocument ParseStrictJson(std::string_view text);
JsonDocument ParseStrictJson(std::span<const std::uint8_t> bytes);

} // namespace fileio
