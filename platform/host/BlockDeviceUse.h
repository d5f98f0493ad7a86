#pragma once

// Whether the block devices of one device in sysfs are in use: mounted,
// used as swap, or held by another block device (device mapper, md RAID,
// bcache, ...). Before a controller is taken from its kernel driver every
// disk and drive below it disappears, so none of them may be in use.

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The block devices that sysfs places below `deviceDir` (a canonical path
// under <sysRoot>/devices), with their partitions, and one line for each use
// one of them is in, with what to do about it: "disk sda1 is mounted on
// /home: unmount it first". Empty when none is in use. The mount table and
// the swap list are read under `procRoot` ("/proc" on a running system).
std::vector<std::string> BlockDeviceUses(const std::filesystem::path& sysRoot,
                                         const std::filesystem::path& procRoot,
                                         const std::filesystem::path& deviceDir);

// Where the block device numbered `number` ("11:0", as its sysfs `dev` file
// says) and named `devicePath` ("/dev/sr0") is mounted, each folder once, in
// the order of the mount tables under `procRoot`. Empty when it is not.
std::vector<std::string> MountPointsOf(const std::filesystem::path& procRoot, const std::string& number,
                                       const std::string& devicePath);

} // namespace host
