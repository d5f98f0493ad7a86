#include "platform/kernel/MachineAccess.h"

#include "platform/win32/Backend.h"

namespace kernel {

PortIo* ActivePorts() {
    return win32::ActiveBackend().Ports();
}

void StallMicroseconds(std::uint32_t microseconds) {
    win32::Backend& machine = win32::ActiveBackend();
    const LONGLONG frequency = machine.CounterFrequency();
    if (frequency <= 0) {
        // Without a counter the millisecond clock is all there is; round up
        // so that a stall is never shorter than asked.
        machine.SleepMilliseconds((microseconds + 999) / 1000);
        return;
    }
    const LONGLONG ticks = (static_cast<LONGLONG>(microseconds) * frequency + 999'999) / 1'000'000;
    const LONGLONG start = machine.CounterNow();
    while (machine.CounterNow() - start < ticks) {
    }
}

} // namespace kernel
