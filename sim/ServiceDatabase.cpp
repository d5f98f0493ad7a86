/*
 * Stores the service list as a JSON object whose services array holds one object per ServiceEntry.
 * Load reads and checks the file field by field and throws MachineError naming the offending
 * field; Save renders the given list and replaces the file whole. Each call takes Lock by itself,
 * so a Load followed by a Save is two separate steps.
 */
#include "sim/ServiceDatabase.h"

#include "sim/MachineError.h"
#include "sim/MachineFileFields.h"
#include "sim/fileio/SafeFile.h"
#include "sim/fileio/StrictJson.h"

#include <nlohmann/json.hpp>

namespace sim {
namespace {

// A few services take a few hundred bytes; a larger file is not ours.
constexpr std::uintmax_t MaxDatabaseSize = 1u << 20;

std::string Text(const nlohmann::json& entry, const char* key) {
    if (!entry.contains(key) || !entry[key].is_string()) {
        throw MachineError(std::string("state/services.json: services[].") + key + ": expected a text");
    }
    return entry[key].get<std::string>();
}

std::uint32_t Number(const nlohmann::json& entry, const char* key) {
    if (!entry.contains(key) || !entry[key].is_number_unsigned() ||
        entry[key].get<std::uint64_t>() > 0xFFFFFFFFu) {
        throw MachineError(std::string("state/services.json: services[].") + key +
                           ": expected an integer 0..4294967295");
    }
    return entry[key].get<std::uint32_t>();
}

} // namespace

ServiceDatabase::ServiceDatabase(std::filesystem::path stateDirectory)
    : StateDirectory(std::move(stateDirectory)) {}

std::vector<ServiceEntry> ServiceDatabase::Load() const {
    std::lock_guard guard(Lock);
    std::vector<ServiceEntry> services;
    const fileio::FileContents contents = fileio::ReadRegularFile(File(StateDirectory), MaxDatabaseSize);
    // No file yet reads as no services, before any of its contents is checked.
    if (contents.Failure == fileio::ReadFailure::Missing) {
        return services;
    }
    if (!contents) {
        throw MachineError("state/services.json " + contents.Problem);
    }
    const fileio::JsonDocument document = fileio::ParseStrictJson(contents.Bytes);
    if (!document) {
        throw MachineError("state/services.json: " + document.Problem);
    }
    const nlohmann::json& value = document.Value;
    if (!value.is_object() || !value.contains("services") || !value["services"].is_array()) {
        throw MachineError("state/services.json: services: expected a list of services");
    }
    for (const nlohmann::json& entry : value["services"]) {
        if (!entry.is_object()) {
            throw MachineError("state/services.json: services: expected a list of services");
        }
        // A braced list is evaluated left to right, so a bad entry is reported by its first bad
        // field in this order; fields other than these six are ignored.
        services.push_back({Text(entry, "name"), Text(entry, "display_name"), Number(entry, "type"),
                            Number(entry, "start"), Number(entry, "error_control"),
                            Text(entry, "binary_path")});
    }
    return services;
}

void ServiceDatabase::Save(const std::vector<ServiceEntry>& services) {
    std::lock_guard guard(Lock);
    nlohmann::json list = nlohmann::json::array();
    for (const ServiceEntry& s : services) {
        // Entries keep the order of the vector, which is the order Load later returns them in.
        list.push_back({{"name", s.Name},
                        {"display_name", s.DisplayName},
                        {"type", s.Type},
                        {"start", s.Start},
                        {"error_control", s.ErrorControl},
                        {"binary_path", s.BinaryPath}});
    }
    const nlohmann::json document{{"services", list}};
    WriteFileAtomically(File(StateDirectory), document.dump(2) + "\n");
}

} // namespace sim
