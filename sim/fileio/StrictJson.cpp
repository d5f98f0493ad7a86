#include "sim/fileio/StrictJson.h"

#include "sim/fileio/MessageText.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace fileio {
namespace {

using nlohmann::json;

// Longest part of the library's own description that a message keeps: it
// quotes the token it stopped at, which may be a whole megabyte of text.
constexpr std::size_t LibraryTextLength = 160;

// Thrown from the parser's callback to stop at the first problem.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The library's text without its "[json.exception.parse_error.101] " prefix
// and without the token it stopped at ("; last read: '...'"): the position
// says where, and the token would quote the file, which may be one that a
// link made the program read.
std::string LibraryText(const json::exception& error) {
    std::string text = error.what();
    if (const auto end = text.find("] "); text.starts_with("[json.exception.") && end != std::string::npos) {
        text.erase(0, end + 2);
    }
    if (const auto token = text.find("; last read: "); token != std::string::npos) {
        const auto expected = text.rfind("; expected ");
        text = text.substr(0, token) +
               (expected != std::string::npos && expected > token ? text.substr(expected) : std::string());
    }
    return ShortName(text, LibraryTextLength);
}

} // namespace

JsonDocument ParseStrictJson(std::string_view text) {
    // The keys of every object still open, innermost last.
    std::vector<std::set<std::string>> openObjects;
    const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            if (depth >= MaxJsonDepth) {
                throw Refusal("nested deeper than " + std::to_string(MaxJsonDepth) + " levels");
            }
            if (event == json::parse_event_t::object_start) {
                openObjects.emplace_back();
            }
            break;
        case json::parse_event_t::key:
            if (!openObjects.back().insert(parsed.get<std::string>()).second) {
                throw Refusal("\"" + ShortName(parsed.get<std::string>()) + "\" appears twice in one object");
            }
            break;
        case json::parse_event_t::object_end:
            openObjects.pop_back();
            break;
        case json::parse_event_t::array_end:
        case json::parse_event_t::value:
            break;
        }
        return true;
    };
    JsonDocument document;
    try {
        document.Value = json::parse(text.begin(), text.end(), check);
    } catch (const Refusal& refusal) {
        document.Problem = refusal.what();
    } catch (const json::exception& error) {
        // parse_error for bad syntax and bad UTF-8, out_of_range for a
        // number a double cannot hold.
        document.Problem = "not valid JSON (" + LibraryText(error) + ")";
    }
    return document;
}

JsonDocument ParseStrictJson(std::span<const std::uint8_t> bytes) {
    return ParseStrictJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace fileio
