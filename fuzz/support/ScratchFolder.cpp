/*
 * Makes one scratch folder for the whole process on first use, in /dev/shm and else in the
 * system's temporary folder, and hands out emptied subfolders of it. The destructor of the static
 * Root removes the whole tree at normal exit.
 */
#include "fuzz/support/ScratchFolder.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace fuzzing {
namespace {

// A new folder of unpredictable name under `base`, or an empty path when
// none can be made there.
std::filesystem::path MakeFolderUnder(const std::filesystem::path& base) {
    std::random_device entropy;
    // Up to 16 random names are tried. create_directory gives false for a name that already
    // exists, so a clash moves on to the next draw and never shares a folder.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path folder = base / ("varnex-fuzz-" + std::to_string(entropy()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
    }
    return {};
}

std::filesystem::path MakeRoot() {
    for (const std::filesystem::path& base :
         {std::filesystem::path("/dev/shm"), std::filesystem::temp_directory_path()}) {
        if (std::filesystem::path folder = MakeFolderUnder(base); !folder.empty()) {
            return folder;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

struct Root {
    std::filesystem::path Path = MakeRoot();
    ~Root() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

} // namespace

const std::filesystem::path& ScratchRoot() {
    // Built once, on the first call, even when threads race; if MakeRoot throws, the next call
    // tries again.
    static const Root root;
    return root.Path;
}

std::filesystem::path FreshFolder(const std::string& name) {
    const std::filesystem::path folder = ScratchRoot() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace fuzzing
