#pragma once

// Where the kernel side meets the machine the program runs on: the active
// machine of the Windows layer (the simulated machine that VARNEX_MACHINE
// names, or this Linux system). Its ports, and its clock for busy waits.

#include "platform/kernel/PortIo.h"

#include <cstdint>

namespace kernel {

// The active machine's ports; null when it has none.
PortIo* ActivePorts();

// Spins on the machine's performance counter for at least `microseconds`:
// virtual time on the simulated machine, where each counter read moves the
// calling thread's time on, real time here.
void StallMicroseconds(std::uint32_t microseconds);

} // namespace kernel
