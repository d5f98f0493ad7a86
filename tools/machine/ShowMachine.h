#pragma once

#include "sim/Machine.h"

#include <ostream>

namespace machine_tool {

// What `varnex-machine show` prints: the machine's facts, then one block per
// drive with its address, the identity it reports now and what its flash holds.
// Reads everything first, so that a failure (MachineError) prints nothing;
// texts from files are escaped.
void ShowMachine(sim::Machine& machine, std::ostream& out);

} // namespace machine_tool
