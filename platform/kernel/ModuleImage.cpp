#include "platform/kernel/ModuleImage.h"

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/KernelExports.h"
#include "platform/kernel/StatusToError.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kernel {
namespace {

std::uint32_t OpenError(int error, const std::filesystem::path& file) {
    switch (error) {
    case ENOENT: {
        std::error_code ignored;
        return std::filesystem::is_directory(file.parent_path(), ignored) ? ErrorFileNotFound
                                                                          : ErrorPathNotFound;
    }
    case ENOTDIR:
        return ErrorPathNotFound;
    default:
        // A link (ELOOP), a folder we may not enter, anything else: the
        // module is not to be loaded.
        return ErrorAccessDenied;
    }
}

// Code that runs in the kernel side must come from a file that only its
// owner can have written, and that owner must be root or the user this
// process runs as; a link could be pointed elsewhere after the check.
bool Trusted(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return false;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

} // namespace

std::unique_ptr<ModuleImage> ModuleImage::Load(const std::filesystem::path& file, std::uint32_t& win32Error) {
    // O_NONBLOCK: a FIFO under the name must not hold the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        win32Error = OpenError(errno, file);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !Trusted(status)) {
        ::close(fd);
        win32Error = ErrorAccessDenied;
        return nullptr;
    }
    if (!KernelExportsVisible()) {
        Trace("kernel: this program does not export the kernel services (KernelExports.list); " +
              file.string() + " cannot be loaded");
        ::close(fd);
        win32Error = ErrorBadExeFormat;
        return nullptr;
    }
    const std::string loaderName = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(loaderName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        Trace("kernel: " + file.string() +
              " does not load: " + (reason != nullptr ? reason : "unknown reason"));
        ::close(fd);
        win32Error = ErrorBadExeFormat;
        return nullptr;
    }
    win32Error = ErrorSuccess;
    return std::unique_ptr<ModuleImage>(new ModuleImage(fd, handle));
}

ModuleImage::~ModuleImage() {
    ::dlclose(Handle);
    ::close(Fd);
}

void* ModuleImage::Symbol(const std::string& name) const {
    return ::dlsym(Handle, name.c_str());
}

} // namespace kernel
