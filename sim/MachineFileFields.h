#pragma once

// Reading one JSON object of machine.json field by field. Every check names
// the field by its path ("drives[1].scsi.target"), and Finish() refuses a
// field nobody asked for, so a misspelt name does not pass silently.

#include "sim/MachineConfig.h"
#include "sim/MachineError.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace sim {

template <typename T> struct Choice {
    const char* Name;
    T Value;
};

template <typename T, std::size_t N> const char* NameOf(const Choice<T> (&table)[N], T value) {
    for (const auto& row : table) {
        if (row.Value == value) {
            return row.Name;
        }
    }
    return table[0].Name;
}

class ObjectReader {
public:
    ObjectReader(const nlohmann::json& object, std::string path, std::string file);

    bool Has(const char* key) const;
    [[noreturn]] void Fail(const char* key, const std::string& problem) const;

    bool Bool(const char* key, bool fallback);
    std::uint32_t Integer(const char* key, std::uint32_t min, std::uint32_t max, std::uint32_t fallback);
    double Number(const char* key, double min, double max);
    std::string Text(const char* key, std::size_t minLength, std::size_t maxLength,
                     const std::string& fallback);
    std::vector<std::string> TextList(const char* key);
    char Letter(const char* key);
    std::string Letters(const char* key, const std::string& fallback);
    std::vector<std::uint8_t> HexBytes(const char* key, std::size_t minCount, std::size_t maxCount,
                                       std::vector<std::uint8_t> fallback);
    SenseCode Sense(const char* key);

    template <typename T, std::size_t N> T Pick(const char* key, const Choice<T> (&table)[N]) {
        const nlohmann::json& value = Require(key);
        return PickFrom(key, value, table);
    }
    template <typename T, std::size_t N> T Pick(const char* key, const Choice<T> (&table)[N], T fallback) {
        const nlohmann::json* value = Take(key);
        return value ? PickFrom(key, *value, table) : fallback;
    }

    std::optional<ObjectReader> OptionalObject(const char* key);
    void ForEach(const char* key, const std::function<void(ObjectReader&)>& read, bool required = false);

    // Refuses every field of the object that no call above asked for.
    void Finish() const;

private:
    const nlohmann::json* Take(const char* key);
    const nlohmann::json& Require(const char* key);
    std::string PathOf(const std::string& key) const;

    template <typename T, std::size_t N>
    T PickFrom(const char* key, const nlohmann::json& value, const Choice<T> (&table)[N]) const {
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            for (const auto& row : table) {
                if (text == row.Name) {
                    return row.Value;
                }
            }
        }
        std::string names;
        for (const auto& row : table) {
            names += names.empty() ? "" : ", ";
            names += '"';
            names += row.Name;
            names += '"';
        }
        Fail(key, "expected one of " + names);
    }

    const nlohmann::json& Object;
    std::string Path;
    std::string File;
    std::set<std::string> Used;
};

// Replaces `file` with `contents` whole (fileio::WriteFileSafely): a reader
// never sees half a file and a link planted beside it is never followed.
// Throws MachineError naming the file and the reason.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view contents);

} // namespace sim
