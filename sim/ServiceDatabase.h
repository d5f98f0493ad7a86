#pragma once

// The simulated machine's service database: the services the program has
// registered, kept in state/services.json from one run to the next as the
// Windows service manager keeps them in the registry.
//
//   {"services": [{"name": "ZRZ", "display_name": "...", "type": 2,
//                  "start": 3, "error_control": 0,
//                  "binary_path": "System32\\Drivers\\zrz.sys"}]}

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct ServiceEntry {
    std::string Name;
    std::string DisplayName;
    std::uint32_t Type = 0;
    std::uint32_t Start = 0;
    std::uint32_t ErrorControl = 0;
    std::string BinaryPath;
    friend bool operator==(const ServiceEntry&, const ServiceEntry&) = default;
};

class ServiceDatabase {
public:
    explicit ServiceDatabase(std::filesystem::path stateDirectory);

    // The registered services, in the order they were created; none when
    // the file does not exist. Throws MachineError for a file that is not
    // a database.
    std::vector<ServiceEntry> Load() const;
    // Replaces the database whole. Throws MachineError.
    void Save(const std::vector<ServiceEntry>& services);

    static std::filesystem::path File(const std::filesystem::path& stateDirectory) {
        return stateDirectory / "services.json";
    }

private:
    std::filesystem::path StateDirectory;
    mutable std::mutex Lock;
};

} // namespace sim
