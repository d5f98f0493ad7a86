#pragma once

// Which machine the Windows calls of this process go to. The program never
// chooses: on first use the layer takes the simulated machine that
// VARNEX_MACHINE names, or this Linux system when it is unset. Tests and
// tools that drive the program's code against a machine of their own choose
// it here before the first call.

#include "platform/win32/Backend.h"

#include <filesystem>
#include <memory>

namespace win32 {

// Replaces the active machine; call it while no other thread is inside a
// call of this layer. Drive handles opened on the previous machine keep
// working on it until they are closed.
void ActivateBackend(std::unique_ptr<Backend> backend);

// Activates the simulated machine in `directory`; throws sim::MachineError.
void ActivateSimulatedMachine(const std::filesystem::path& directory);

} // namespace win32
