#include "platform/kernel/InterruptState.h"

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/MachineAccess.h"

namespace kernel {
namespace {

// The depth of _disable calls not yet matched on this thread: the thread
// stands for the processor it runs on.
thread_local int DisabledDepth = 0;

} // namespace

void DisableInterrupts() {
    if (DisabledDepth++ == 0) {
        if (PortIo* ports = ActivePorts()) {
            ports->DisableInterrupts();
        }
    }
}

void EnableInterrupts() {
    if (DisabledDepth == 0) {
        Trace("kernel: _enable without a matching _disable ignored");
        return;
    }
    if (--DisabledDepth == 0) {
        if (PortIo* ports = ActivePorts()) {
            ports->EnableInterrupts();
        }
    }
}

bool InterruptsRestoredAfterDriver() {
    if (DisabledDepth == 0) {
        return true;
    }
    Trace("kernel: a driver routine returned with interrupts disabled; enabling them");
    DisabledDepth = 1;
    EnableInterrupts();
    return false;
}

} // namespace kernel
