/*
 * Creates the sandbox root and its standard folders one at a time, parents before children, since
 * mkdir makes only one level.
 */
#include "sim/SandboxFiles.h"

#include "sim/MachineError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace sim {

void SandboxFiles::Prepare(const std::filesystem::path& stateDirectory) {
    const std::filesystem::path root = Root(stateDirectory);
    for (const char* folder : {"", "windows", "windows/system32", "windows/system32/drivers", "temp"}) {
        const std::filesystem::path path = std::string(folder).empty() ? root : root / folder;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            throw MachineError(path.string() + ": cannot be created");
        }
        struct stat status {};
        // lstat does not follow links, so an existing link, even one to a folder, is refused like
        // a file.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            throw MachineError(path.string() + " is not a folder");
        }
    }
}

} // namespace sim
