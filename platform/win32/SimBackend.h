#pragma once

// The simulated machine behind the Windows calls: every call is answered
// from the machine directory's description and state, every command block
// goes to the simulated drive, and all time is the machine's virtual time.

#include "platform/win32/Backend.h"

#include <filesystem>
#include <memory>

namespace sim {
class Machine;
}

namespace win32 {

// Opens the machine in `directory`; throws sim::MachineError.
std::unique_ptr<Backend> MakeSimBackend(const std::filesystem::path& directory);
// Serves an already open machine (shared with the caller, e.g. a test that
// reads the machine's state while the program runs on it).
std::unique_ptr<Backend> MakeSimBackend(std::shared_ptr<sim::Machine> machine);

} // namespace win32
