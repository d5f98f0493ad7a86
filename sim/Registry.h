#pragma once

// The simulated machine's registry: the string values the program writes
// (the RunOnce value of the wizard edition), kept in state/registry.json so
// that they outlive the program, as a registry outlives a restart. Keys are
// full paths under their root ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), compared
// without regard to case as Windows does. Keys, value names and values are
// UTF-8 texts, as the file holds them: setting another is refused with a
// MachineError and changes nothing. Every call throws MachineError when the
// file cannot be read or written.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

class Registry {
public:
    explicit Registry(std::filesystem::path stateDirectory);

    void SetString(const std::string& key, const std::string& name, const std::string& value);
    std::optional<std::string> GetString(const std::string& key, const std::string& name) const;
    // Every value of `key`, by name.
    std::map<std::string, std::string> Values(const std::string& key) const;
    void Delete(const std::string& key, const std::string& name);

    static std::filesystem::path File(const std::filesystem::path& stateDirectory) {
        return stateDirectory / "registry.json";
    }

private:
    using Keys = std::map<std::string, std::map<std::string, std::string>>;
    Keys Read() const; // the caller holds Lock
    void Write(const Keys& keys) const;

    std::filesystem::path Path;
    mutable std::mutex Lock;
};

} // namespace sim
