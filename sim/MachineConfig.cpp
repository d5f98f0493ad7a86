#include "sim/MachineConfig.h"

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool MachineConfig::IsMissing(const std::string& module, const std::string& entryPoint) const {
    for (const std::string& missing : MissingModules) {
        const auto bang = missing.find('!');
        const std::string missingModule = missing.substr(0, bang);
        if (!SameTextIgnoringCase(missingModule, module)) {
            continue;
        }
        if (bang == std::string::npos) {
            return true; // the whole module is absent, so every entry point is
        }
        // Entry point names are case-sensitive, as GetProcAddress compares them.
        if (!entryPoint.empty() && missing.substr(bang + 1) == entryPoint) {
            return true;
        }
    }
    return false;
}

DriveConfig DefaultDrive() {
    return DriveConfig{};
}

} // namespace sim
