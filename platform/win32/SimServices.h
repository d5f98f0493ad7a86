#pragma once

// The simulated machine's folders, services and CD-ROM devices: the C:
// drive is a folder of the machine's state (sim/SandboxFiles.h), the
// service database a file beside it (sim/ServiceDatabase.h), and stopping
// or starting a CD-ROM device is a line in the machine's trace.

#include "platform/win32/MachineServices.h"

#include <memory>

namespace sim {
class Machine;
}

namespace win32 {

std::unique_ptr<MachineServices> MakeSimServices(std::shared_ptr<sim::Machine> machine);

} // namespace win32
