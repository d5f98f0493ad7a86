/*
 * Builds the folder and file behind a ModuleCopy. Each constructor takes a fresh folder, fills the
 * named file either by copying a build file or by writing given bytes, and then sets its mode. Any
 * failure is thrown as runtime_error, and the destructor removes the folder with everything in it.
 */
#include "tests/kernel/ModuleCopy.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {
namespace {

std::filesystem::path FreshFolder() {
    static std::atomic<int> counter{0};
    // The process id and a counter shared across threads keep concurrent copies and parallel test
    // runs apart. Any leftover folder with the same name is removed first.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("varnex-module-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

ModuleCopy::ModuleCopy(const std::filesystem::path& source, const std::string& name, mode_t mode)
    : Dir(FreshFolder()), Path(Dir / name) {
    std::filesystem::copy_file(source, Path);
    if (::chmod(Path.c_str(), mode) != 0) {
        throw std::runtime_error("chmod " + Path.string());
    }
}

ModuleCopy::ModuleCopy(const unsigned char* bytes, std::size_t size, const std::string& name, mode_t mode)
    : Dir(FreshFolder()), Path(Dir / name) {
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    // The stream is checked after close, so a failed flush is caught as well.
    if (!out || ::chmod(Path.c_str(), mode) != 0) {
        throw std::runtime_error("writing " + Path.string());
    }
}

ModuleCopy::~ModuleCopy() {
    std::error_code error;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(Dir, error);
}

} // namespace testsupport
