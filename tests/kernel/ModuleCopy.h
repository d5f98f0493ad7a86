#pragma once

// A driver module copied into a fresh temporary folder under the name the
// host knows it by, with the permissions a test asks for; removed with the
// object.

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testsupport {

class ModuleCopy {
public:
    // From a file of the build.
    ModuleCopy(const std::filesystem::path& source, const std::string& name, mode_t mode = 0644);
    // From bytes the program carries.
    ModuleCopy(const unsigned char* bytes, std::size_t size, const std::string& name, mode_t mode = 0644);
    ~ModuleCopy();
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    const std::filesystem::path& File() const { return Path; }
    const std::filesystem::path& Folder() const { return Dir; }

private:
    std::filesystem::path Dir;
    std::filesystem::path Path;
};

} // namespace testsupport
