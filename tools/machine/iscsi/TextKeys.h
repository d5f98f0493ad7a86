#pragma once

// The key=value text of login and text PDUs: pairs separated by NUL bytes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace iscsi {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// Splits a data segment into its pairs, in order. A pair without '=' is
// kept with an empty value and `malformed` set.
TextPairs ParseTextKeys(const std::vector<std::uint8_t>& data, bool& malformed);

// Joins pairs into a data segment, each pair ended by a NUL byte.
std::vector<std::uint8_t> FormatTextKeys(const TextPairs& pairs);

} // namespace iscsi
