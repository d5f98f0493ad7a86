#pragma once

// The real Linux system behind the Windows calls: the optical drives from
// sysfs as letters D:, E:, ... in kernel order (a letter stays with its drive
// while the process runs), SCSI ports numbered densely from 0 in the order of
// the kernel's host numbers, commands as SG_IO on the drive's SCSI generic
// node, root as the administrator, restart through the service manager, time
// from the monotonic clock.

#include "platform/host/HostServices.h"
#include "platform/host/SystemCalls.h"
#include "platform/win32/Backend.h"

#include <filesystem>
#include <memory>

namespace host {

std::unique_ptr<win32::Backend> MakeHostBackend();
// With other system calls and another sysfs root (tests).
std::unique_ptr<win32::Backend> MakeHostBackend(std::shared_ptr<SystemCalls> calls,
                                                std::filesystem::path sysRoot);
// ... and other folders for the driver files and the service database.
std::unique_ptr<win32::Backend> MakeHostBackend(std::shared_ptr<SystemCalls> calls,
                                                std::filesystem::path sysRoot, HostFolders folders);

} // namespace host
