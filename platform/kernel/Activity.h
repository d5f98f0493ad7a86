#pragma once

// What the drivers of this process have asked of the kernel side so far:
// requests dispatched to them and port accesses they made. Benchmarks read
// these to set the driver's traffic against what its bus protocol needs.

#include <cstdint>

namespace kernel {

struct Activity {
    std::uint64_t Requests = 0;     // packets dispatched to a driver's routine
    std::uint64_t PortAccesses = 0; // READ_PORT_* and WRITE_PORT_* calls
};

Activity ActivitySoFar();

void CountRequest();
void CountPortAccess();

} // namespace kernel
