/*
 * Keeps string values under case-folded key names in a JSON file, reading the whole file and
 * writing it back whole on each call. Every public call takes Lock, then Read parses and checks
 * the file into a map of folded key to name-value map. SetString and Delete change that map and
 * hand it to Write, which renders it before replacing the file. A missing file reads as no keys,
 * so nothing need exist before the first SetString.
 */
#include "sim/Registry.h"

#include "sim/MachineError.h"
#include "sim/MachineFileFields.h"
#include "sim/fileio/SafeFile.h"
#include "sim/fileio/StrictJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

// 1 MiB (1048576 bytes); the read refuses a larger file rather than parsing it.
constexpr std::uintmax_t MaxRegistryFileSize = 1u << 20;

// Windows compares key names without regard to case; they are kept as the
// program first wrote them, looked up by their upper-case form.
std::string Folded(const std::string& key) {
    std::string folded = key;
    // The cast to unsigned char is needed because std::toupper takes no negative char value other
    // than EOF.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return folded;
}

} // namespace

Registry::Registry(std::filesystem::path stateDirectory) : Path(File(stateDirectory)) {}

Registry::Keys Registry::Read() const {
    Keys keys;
    const fileio::FileContents contents = fileio::ReadRegularFile(Path, MaxRegistryFileSize);
    if (contents.Failure == fileio::ReadFailure::Missing) {
        return keys;
    }
    if (!contents) {
        throw MachineError("state/registry.json " + contents.Problem);
    }
    const fileio::JsonDocument document = fileio::ParseStrictJson(contents.Bytes);
    if (!document || !document.Value.is_object()) {
        throw MachineError("state/registry.json: expected an object of keys");
    }
    for (const auto& [key, values] : document.Value.items()) {
        if (!values.is_object()) {
            throw MachineError("state/registry.json: " + key + ": expected an object of string values");
        }
        for (const auto& [name, value] : values.items()) {
            if (!value.is_string()) {
                throw MachineError("state/registry.json: " + key + ": " + name + ": expected a string");
            }
            // Keys are folded as they are read, so two keys of the file that differ only in case
            // merge into one, and a name both hold takes the value of the one read later.
            keys[Folded(key)][name] = value.get<std::string>();
        }
    }
    return keys;
}

void Registry::Write(const Keys& keys) const {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, values] : keys) {
        document[key] = values;
    }
    std::string text;
    // The text is rendered before the file is touched, because nlohmann's dump throws type_error
    // on a string that is not valid UTF-8.
    try {
        text = document.dump(2) + "\n";
    } catch (const nlohmann::json::type_error&) {
        // A JSON file holds UTF-8 texts only; the file is left as it was.
        throw MachineError("state/registry.json: a key, value name or value is not UTF-8 text");
    }
    WriteFileAtomically(Path, text);
}

void Registry::SetString(const std::string& key, const std::string& name, const std::string& value) {
    std::lock_guard guard(Lock);
    Keys keys = Read();
    keys[Folded(key)][name] = value;
    Write(keys);
}

std::optional<std::string> Registry::GetString(const std::string& key, const std::string& name) const {
    std::lock_guard guard(Lock);
    const Keys keys = Read();
    const auto found = keys.find(Folded(key));
    if (found == keys.end() || !found->second.contains(name)) {
        return std::nullopt;
    }
    return found->second.at(name);
}

std::map<std::string, std::string> Registry::Values(const std::string& key) const {
    std::lock_guard guard(Lock);
    const Keys keys = Read();
    const auto found = keys.find(Folded(key));
    return found == keys.end() ? std::map<std::string, std::string>{} : found->second;
}

void Registry::Delete(const std::string& key, const std::string& name) {
    std::lock_guard guard(Lock);
    Keys keys = Read();
    const auto found = keys.find(Folded(key));
    // Writes only when a value was really removed, and drops a key left with no values, so
    // deleting something absent leaves the file as it is and never creates it.
    if (found != keys.end() && found->second.erase(name) > 0) {
        if (found->second.empty()) {
            keys.erase(found);
        }
        Write(keys);
    }
}

} // namespace sim
