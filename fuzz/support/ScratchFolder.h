#pragma once

// A folder of the fuzzing process's own for the files a target has to
// write (a machine's state, a profile and its firmware files). In memory
// (/dev/shm) where the system has it: the state files are flushed to disk
// on every write, and a target writes them thousands of times a second.
// Removed when the process ends normally.

#include <filesystem>
#include <string>

namespace fuzzing {

// The process's folder, made on first use.
const std::filesystem::path& ScratchRoot();

// An empty folder `name` inside it: what an earlier input left there is
// removed first.
std::filesystem::path FreshFolder(const std::string& name);

} // namespace fuzzing
