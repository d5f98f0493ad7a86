/*
 * Converts between login text data segments, which are key=value items separated by NUL bytes, and
 * an ordered list of pairs. Duplicate keys are kept in the order they appear.
 */
#include "tools/machine/iscsi/TextKeys.h"

namespace iscsi {

TextPairs ParseTextKeys(const std::vector<std::uint8_t>& data, bool& malformed) {
    malformed = false;
    TextPairs pairs;
    std::string item;
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Empty items are skipped,
    // so NUL padding adds no pairs.
    auto finish = [&] {
        if (item.empty()) {
            return; // padding or a doubled separator
        }
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            malformed = true;
            pairs.emplace_back(item, std::string());
        } else {
            pairs.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        }
        item.clear();
    };
    for (std::uint8_t byte : data) {
        if (byte == 0) {
            finish();
        } else {
            item.push_back(static_cast<char>(byte));
        }
    }
    // A last item with no terminating NUL is still taken as a pair.
    finish();
    return pairs;
}

// Each pair ends with a NUL, including the last one.
std::vector<std::uint8_t> FormatTextKeys(const TextPairs& pairs) {
    std::vector<std::uint8_t> data;
    for (const auto& [key, value] : pairs) {
        data.insert(data.end(), key.begin(), key.end());
        data.push_back('=');
        data.insert(data.end(), value.begin(), value.end());
        data.push_back(0);
    }
    return data;
}

} // namespace iscsi
