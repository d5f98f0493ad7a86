#pragma once

// This Linux system's answers for installing the direct-port driver:
//   - the system folder (where the driver module is put and loaded from) is
//     a folder of the installation that only root can write;
//   - the Windows and temporary folders are one private folder made for the
//     process (mode 0700, removed when the process ends);
//   - the service database is a small root-owned file;
//   - the CD-ROM devices are the drives of the `sr` driver, stopped and
//     started by unbinding and binding them in sysfs.

#include "platform/host/SystemCalls.h"
#include "platform/win32/MachineServices.h"

#include <filesystem>
#include <memory>

namespace host {

struct HostFolders {
    std::filesystem::path System = "/usr/lib/varnex";
    std::filesystem::path State = "/var/lib/varnex";
    std::filesystem::path TempBase = "/tmp";
    // The folders above a driver module are checked up to here.
    std::filesystem::path TrustBoundary = "/";
    // Where the kernel's process file system is: the port claims, mounts
    // and swap areas read before an IDE channel is handed over.
    std::filesystem::path Proc = "/proc";
};

std::unique_ptr<win32::MachineServices> MakeHostServices(std::shared_ptr<SystemCalls> calls,
                                                         std::filesystem::path sysRoot, HostFolders folders);

} // namespace host
