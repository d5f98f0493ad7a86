#pragma once

// Sending an I/O request packet to a driver: the dispatch routine of its
// major function runs on the calling thread and completes the packet before
// it returns (the drivers here never leave a request pending).

#include "platform/kernel/IoManager.h"

namespace kernel {

// The packet goes to `device`'s driver; the status it returned. A driver
// without a routine for the major function refuses with
// STATUS_INVALID_DEVICE_REQUEST, as NT's default routine does.
NTSTATUS CallDriver(DeviceRecord& device, IRP& irp);

} // namespace kernel
