/*
 * Reads machine.json objects field by field. An ObjectReader wraps one JSON object with its dotted
 * path and the file name. Each accessor first takes its key, marking it used, then checks the
 * value and throws a MachineError of the form "file: path.key: problem". An absent key yields the
 * caller's fallback, except where an accessor goes through Require. Nested objects and list
 * elements get readers with longer paths, and Finish, called once a reader's keys are read,
 * reports any key no accessor took.
 */
#include "sim/MachineFileFields.h"

#include "sim/fileio/MessageText.h"
#include "sim/fileio/SafeFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

using nlohmann::json;

// The root reader has an empty path, so its message is just "file: expected an object".
ObjectReader::ObjectReader(const json& object, std::string path, std::string file)
    : Object(object), Path(std::move(path)), File(std::move(file)) {
    if (!Object.is_object()) {
        throw MachineError(File + ": " + (Path.empty() ? std::string() : Path + ": ") + "expected an object");
    }
}

// For example, path "drives[1].scsi" and key "target" give "drives[1].scsi.target".
std::string ObjectReader::PathOf(const std::string& key) const {
    return Path.empty() ? key : Path + "." + key;
}

void ObjectReader::Fail(const char* key, const std::string& problem) const {
    throw MachineError(File + ": " + PathOf(key) + ": " + problem);
}

// Has does not mark the key used; a key only checked with Has still counts as unknown at Finish.
bool ObjectReader::Has(const char* key) const {
    return Object.contains(key);
}

// The key is marked used even when absent; Finish looks only at present keys, so that adds
// nothing.
const json* ObjectReader::Take(const char* key) {
    Used.insert(key);
    const auto it = Object.find(key);
    return it == Object.end() ? nullptr : &*it;
}

const json& ObjectReader::Require(const char* key) {
    const json* value = Take(key);
    if (!value) {
        Fail(key, "missing");
    }
    return *value;
}

bool ObjectReader::Bool(const char* key, bool fallback) {
    const json* value = Take(key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        Fail(key, "expected true or false");
    }
    return value->get<bool>();
}

std::uint32_t ObjectReader::Integer(const char* key, std::uint32_t min, std::uint32_t max,
                                    std::uint32_t fallback) {
    const json* value = Take(key);
    if (!value) {
        return fallback;
    }
    // is_number_unsigned is false for negative and floating numbers, so -1 and 3.0 both fail;
    // comparing in 64 bits rejects values above the range before the cast.
    const bool fits = value->is_number_unsigned() && value->get<std::uint64_t>() >= min &&
                      value->get<std::uint64_t>() <= max;
    if (!fits) {
        Fail(key, "expected an integer " + std::to_string(min) + ".." + std::to_string(max));
    }
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

double ObjectReader::Number(const char* key, double min, double max) {
    const json& value = Require(key);
    // Always required; integers count as numbers too.
    if (!value.is_number() || value.get<double>() < min || value.get<double>() > max) {
        char range[64];
        std::snprintf(range, sizeof range, "expected a number %g..%g", min, max);
        Fail(key, range);
    }
    return value.get<double>();
}

std::string ObjectReader::Text(const char* key, std::size_t minLength, std::size_t maxLength,
                               const std::string& fallback) {
    const json* value = Take(key);
    if (!value) {
        return fallback;
    }
    if (!value->is_string()) {
        Fail(key, "expected a text");
    }
    std::string text = value->get<std::string>();
    // Length is counted in bytes and only 20h..7Eh pass, so any non-ASCII character fails.
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F; // INQUIRY fields are ASCII
    });
    if (text.size() < minLength || text.size() > maxLength || !printable) {
        Fail(key, "expected " + std::to_string(minLength) + " to " + std::to_string(maxLength) +
                      " printable ASCII characters");
    }
    return text;
}

std::vector<std::string> ObjectReader::TextList(const char* key) {
    std::vector<std::string> list;
    const json* value = Take(key);
    if (!value) {
        return list;
    }
    if (!value->is_array()) {
        Fail(key, "expected a list of texts");
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        // The message names the element, e.g. missing_modules[2]; an empty list is allowed.
        if (!(*value)[i].is_string() || (*value)[i].get<std::string>().empty()) {
            Fail((std::string(key) + "[" + std::to_string(i) + "]").c_str(), "expected a non-empty text");
        }
        list.push_back((*value)[i].get<std::string>());
    }
    return list;
}

char ObjectReader::Letter(const char* key) {
    const json& value = Require(key);
    // Only one uppercase letter passes: "d" and "DE" fail.
    if (!value.is_string() || value.get<std::string>().size() != 1 || value.get<std::string>()[0] < 'A' ||
        value.get<std::string>()[0] > 'Z') {
        Fail(key, "expected one drive letter A..Z");
    }
    return value.get<std::string>()[0];
}

std::string ObjectReader::Letters(const char* key, const std::string& fallback) {
    const json* value = Take(key);
    if (!value) {
        return fallback;
    }
    if (!value->is_string()) {
        Fail(key, "expected drive letters A..Z");
    }
    std::string letters = value->get<std::string>();
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // find returns the first position of the letter, so a repeat is caught: in "CDC" the
        // second C sits at 2 but is found at 0. An empty text passes.
        if (letters[i] < 'A' || letters[i] > 'Z' || letters.find(letters[i]) != i) {
            Fail(key, "expected drive letters A..Z, each once");
        }
    }
    return letters;
}

std::vector<std::uint8_t> ObjectReader::HexBytes(const char* key, std::size_t minCount, std::size_t maxCount,
                                                 std::vector<std::uint8_t> fallback) {
    const json* value = Take(key);
    if (!value) {
        return fallback;
    }
    const std::string expectation =
        "expected " +
        (minCount == maxCount ? std::to_string(minCount)
                              : std::to_string(minCount) + " to " + std::to_string(maxCount)) +
        " hex bytes separated by blanks, like \"DA C8 00 00\"";
    if (!value->is_string()) {
        Fail(key, expectation);
    }
    std::vector<std::uint8_t> bytes;
    const std::string text = value->get<std::string>();
    std::size_t i = 0;
    // Blanks may appear anywhere and in any number; each byte must be two hex digits followed by a
    // blank or the end, so " 3B  05 " gives 3B 05 while "3B05" and "3B 5" fail.
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            (i + 2 < text.size() && text[i + 2] != ' ')) {
            Fail(key, expectation);
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    // The count is checked after parsing; with minCount 0 an empty text gives no bytes.
    if (bytes.size() < minCount || bytes.size() > maxCount) {
        Fail(key, expectation);
    }
    return bytes;
}

SenseCode ObjectReader::Sense(const char* key) {
    const json& value = Require(key);
    unsigned k = 0, asc = 0, ascq = 0;
    char end = 0;
    // The trailing %c makes sscanf return 4 when anything follows the third code, so only exact
    // texts pass: "3/0C/00" gives {3, 0Ch, 00h}, "3/0C/00x" fails, and key 0 is refused.
    if (!value.is_string() ||
        std::sscanf(value.get<std::string>().c_str(), "%x/%x/%x%c", &k, &asc, &ascq, &end) != 3 || k > 0xF ||
        k == 0 || asc > 0xFF || ascq > 0xFF) {
        Fail(key, "expected a sense key 1..F with its codes, like \"3/0C/00\"");
    }
    return SenseCode{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(asc),
                     static_cast<std::uint8_t>(ascq)};
}

// The nested reader keeps its own record of used keys, so the caller must call Finish on it.
std::optional<ObjectReader> ObjectReader::OptionalObject(const char* key) {
    const json* value = Take(key);
    if (!value) {
        return std::nullopt;
    }
    return ObjectReader(*value, PathOf(key), File);
}

// A required list goes through Require and fails as missing. The element reader's constructor
// rejects any element that is not an object, and calling Finish on each element is left to read.
void ObjectReader::ForEach(const char* key, const std::function<void(ObjectReader&)>& read, bool required) {
    const json* value = required ? &Require(key) : Take(key);
    if (!value) {
        return;
    }
    if (!value->is_array()) {
        Fail(key, "expected a list");
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        ObjectReader element((*value)[i], PathOf(key) + "[" + std::to_string(i) + "]", File);
        read(element);
    }
}

void ObjectReader::Finish() const {
    for (const auto& item : Object.items()) {
        if (!Used.contains(item.key())) {
            Fail(fileio::ShortName(item.key()).c_str(), "unknown field");
        }
    }
}

// Writes through WriteFileSafely with mode 0644 and turns its failure into a MachineError naming
// the file.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view contents) {
    // Machine files are for anyone to read, like any file a program writes
    // under the default umask.
    constexpr unsigned Readable = 0644;
    const fileio::WriteOutcome written = fileio::WriteFileSafely(
        file, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()), Readable);
    if (!written) {
        throw MachineError(file.string() + " " + written.Problem);
    }
}

} // namespace sim
