#pragma once

// A driver module file mapped into the process: checked, then loaded from
// the very file that was checked (through its open descriptor, so that no
// one can put another file under the name in between), unloaded when the
// object goes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kernel {

class ModuleImage {
public:
    // The module, or null with the Windows error: ERROR_FILE_NOT_FOUND or
    // ERROR_PATH_NOT_FOUND when there is no such file, ERROR_ACCESS_DENIED
    // when the file may not be trusted (see DriverHost.h), ERROR_BAD_EXE_FORMAT
    // when it does not load (not a module, or it needs what this kernel side
    // does not offer).
    static std::unique_ptr<ModuleImage> Load(const std::filesystem::path& file, std::uint32_t& win32Error);

    ~ModuleImage();
    ModuleImage(const ModuleImage&) = delete;
    ModuleImage& operator=(const ModuleImage&) = delete;

    // An exported symbol, or null.
    void* Symbol(const std::string& name) const;

private:
    ModuleImage(int fd, void* handle) : Fd(fd), Handle(handle) {}

    // Stays open while the module is loaded: the loader knows the module by
    // the descriptor's /proc name, which must not come to name another file.
    int Fd;
    void* Handle;
};

} // namespace kernel
