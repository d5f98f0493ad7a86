// The port and interrupt primitives a driver calls, on the active machine's
// ports. A machine without ports answers like a bus nobody drives.

#include "platform/kernel/Activity.h"
#include "platform/kernel/InterruptState.h"
#include "platform/kernel/MachineAccess.h"
#include "platform/kernel/Ntddk.h"

namespace {

// Keeps the low 16 bits of the pointer: (PUCHAR)0x3F8 gives port 0x3F8, and higher bits are
// dropped, so 0x103F8 also reaches 0x3F8.
std::uint16_t PortNumber(const void* port) {
    return static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(port));
}

} // namespace

extern "C" {

// Every access is counted, even when there are no ports.
UCHAR READ_PORT_UCHAR(PUCHAR Port) {
    kernel::CountPortAccess();
    kernel::PortIo* ports = kernel::ActivePorts();
    return ports != nullptr ? ports->In8(PortNumber(Port)) : 0xFF;
}

USHORT READ_PORT_USHORT(PUSHORT Port) {
    kernel::CountPortAccess();
    kernel::PortIo* ports = kernel::ActivePorts();
    return ports != nullptr ? ports->In16(PortNumber(Port)) : 0xFFFF;
}

ULONG READ_PORT_ULONG(PULONG Port) {
    kernel::CountPortAccess();
    kernel::PortIo* ports = kernel::ActivePorts();
    return ports != nullptr ? ports->In32(PortNumber(Port)) : 0xFFFFFFFFu;
}

// Without ports, a write is dropped silently.
VOID WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) {
    kernel::CountPortAccess();
    if (kernel::PortIo* ports = kernel::ActivePorts()) {
        ports->Out8(PortNumber(Port), Value);
    }
}

VOID WRITE_PORT_USHORT(PUSHORT Port, USHORT Value) {
    kernel::CountPortAccess();
    if (kernel::PortIo* ports = kernel::ActivePorts()) {
        ports->Out16(PortNumber(Port), Value);
    }
}

VOID WRITE_PORT_ULONG(PULONG Port, ULONG Value) {
    kernel::CountPortAccess();
    if (kernel::PortIo* ports = kernel::ActivePorts()) {
        ports->Out32(PortNumber(Port), Value);
    }
}

// Goes through InterruptState rather than PortIo directly, so nested pairs and the check after a
// driver returns stay in one place.
VOID _disable(VOID) {
    kernel::DisableInterrupts();
}

VOID _enable(VOID) {
    kernel::EnableInterrupts();
}

// The ULONG passes unchanged as a 32-bit count.
VOID KeStallExecutionProcessor(ULONG MicroSeconds) {
    kernel::StallMicroseconds(MicroSeconds);
}

} // extern "C"
