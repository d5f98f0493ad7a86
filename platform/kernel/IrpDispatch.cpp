/*
 * Runs a driver's dispatch routine for a packet synchronously on the calling thread, and records
 * per thread whether the driver completed it. CallDriver saves the thread's current packet,
 * installs the new one, calls the routine, then restores the outer one, so a routine that itself
 * sends a packet nests correctly. IoCompleteRequest marks only the installed packet.
 */
#include "platform/kernel/IrpDispatch.h"

#include "platform/kernel/Activity.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/InterruptState.h"

namespace kernel {
namespace {

// The packet being dispatched on this thread, and whether the driver has
// completed it.
struct InFlight {
    PIRP Irp = nullptr;
    bool Completed = false;
};
thread_local InFlight Current;

} // namespace

NTSTATUS CallDriver(DeviceRecord& device, IRP& irp) {
    irp.CurrentStackLocation.DeviceObject = &device.Object;
    const PDRIVER_DISPATCH dispatch =
        device.Driver->Object.MajorFunction[irp.CurrentStackLocation.MajorFunction];
    if (dispatch == nullptr) {
        irp.IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        irp.IoStatus.Information = 0;
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    CountRequest();
    // This saved copy is what lets a dispatch routine call CallDriver again.
    const InFlight outer = Current;
    Current = {&irp, false};
    NTSTATUS status = dispatch(&device.Object, &irp);
    const bool completed = Current.Completed;
    Current = outer;
    // Its result is not needed here; it turns interrupts back on and traces on its own.
    InterruptsRestoredAfterDriver();
    if (!completed) {
        Trace("kernel: " + device.Driver->Name + " returned from a request without completing it");
    }
    if (status == STATUS_PENDING) {
        // Nothing here could finish it later: the request fails.
        Trace("kernel: " + device.Driver->Name + " left a request pending");
        status = STATUS_UNSUCCESSFUL;
        irp.IoStatus.Information = 0;
    }
    return status;
}

} // namespace kernel

extern "C" VOID IoCompleteRequest(PIRP Irp, CCHAR) {
    // A second completion, or completion of another packet, is only traced; the packet's status is
    // left alone.
    if (Irp == kernel::Current.Irp && !kernel::Current.Completed) {
        kernel::Current.Completed = true;
        return;
    }
    kernel::Trace(Irp == kernel::Current.Irp ? "kernel: a request was completed twice"
                                             : "kernel: IoCompleteRequest of a request not in progress");
}
