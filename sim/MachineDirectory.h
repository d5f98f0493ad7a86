#pragma once

// The folder that `varnex-machine new` and Machine::Create fill.

#include <filesystem>

namespace sim {

// Makes `dir` ready for a new machine: creates it when missing; when it
// already holds a machine (its machine.json), removes that machine's state/
// and trace.log; refuses any other folder that is not empty, so that nothing
// the tool did not make is ever deleted. Throws MachineError.
void PrepareNewMachineDirectory(const std::filesystem::path& dir);

} // namespace sim
