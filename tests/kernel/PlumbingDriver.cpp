// A driver module for the kernel side's tests, built like the real driver
// (nothing linked, the services imported from the loading program). Three
// devices, told apart by their type:
//   "\Device\Plumbing" (type 1, exclusive), link "Plumbing";
//   "\Device\Shared"   (type 2, not exclusive), link "Shared";
//   "\Device\Refuser"  (type 3), link "Refuser": IRP_MJ_CREATE fails with
//                      STATUS_DEVICE_NOT_READY.
// Requests (device control codes):
//   1 Echo: each input byte plus 1 into the reply, Information = input length.
//   2 Status: completes with the NTSTATUS in input bytes 0..3 and the
//     Information in bytes 4..7, after writing 0xEE over the whole buffer.
//   3 Counters: creates and closes seen so far, two ULONGs.
//   4 Interrupts: _disable() once and returns with interrupts off.
//   5 Stall: KeStallExecutionProcessor(input ULONG).
//   6 Peek: the buffer as it came, Information = output length.

#include "platform/kernel/Ntddk.h"

namespace {

struct Counters {
    ULONG Creates;
    ULONG Closes;
};
Counters Seen;

constexpr ULONG DeviceTypePlumbing = 1;
constexpr ULONG DeviceTypeShared = 2;
constexpr ULONG DeviceTypeRefuser = 3;

struct DeviceSpec {
    const WCHAR* Device;
    const WCHAR* Link;
    ULONG Type;
    BOOLEAN Exclusive;
};

const DeviceSpec Devices[] = {
    {u"\\Device\\Plumbing", u"\\DosDevices\\Plumbing", DeviceTypePlumbing, 1},
    {u"\\Device\\Shared", u"\\??\\Shared", DeviceTypeShared, 0},
    {u"\\Device\\Refuser", u"\\DosDevices\\Refuser", DeviceTypeRefuser, 0},
};

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Create(PDEVICE_OBJECT device, PIRP irp) {
    if (device->DeviceType == DeviceTypeRefuser) {
        return Complete(irp, STATUS_DEVICE_NOT_READY, 0);
    }
    ++Seen.Creates;
    return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS Close(PDEVICE_OBJECT, PIRP irp) {
    ++Seen.Closes;
    return Complete(irp, STATUS_SUCCESS, 0);
}

ULONG Get32(const UCHAR* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<ULONG>(bytes[3]) << 24);
}

NTSTATUS Control(PDEVICE_OBJECT, PIRP irp) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case 1:
        for (ULONG i = 0; i < in; ++i) {
            buffer[i] = static_cast<UCHAR>(buffer[i] + 1);
        }
        return Complete(irp, STATUS_SUCCESS, in);
    case 2: {
        const NTSTATUS status = static_cast<NTSTATUS>(Get32(buffer));
        const ULONG information = Get32(buffer + 4);
        const ULONG size = in > out ? in : out;
        for (ULONG i = 0; i < size; ++i) {
            buffer[i] = 0xEE;
        }
        return Complete(irp, status, information);
    }
    case 3:
        if (out < sizeof Seen) {
            return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        }
        RtlCopyMemory(buffer, &Seen, sizeof Seen);
        return Complete(irp, STATUS_SUCCESS, sizeof Seen);
    case 4:
        _disable();
        return Complete(irp, STATUS_SUCCESS, 0);
    case 5:
        KeStallExecutionProcessor(Get32(buffer));
        return Complete(irp, STATUS_SUCCESS, 0);
    case 6:
        return Complete(irp, STATUS_SUCCESS, out);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

VOID Unload(PDRIVER_OBJECT driver) {
    for (const DeviceSpec& wanted : Devices) {
        UNICODE_STRING link;
        RtlInitUnicodeString(&link, wanted.Link);
        IoDeleteSymbolicLink(&link);
    }
    while (driver->DeviceObject != nullptr) {
        IoDeleteDevice(driver->DeviceObject);
    }
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    Seen = {};
    for (const DeviceSpec& wanted : Devices) {
        UNICODE_STRING name;
        UNICODE_STRING link;
        RtlInitUnicodeString(&name, wanted.Device);
        RtlInitUnicodeString(&link, wanted.Link);
        PDEVICE_OBJECT device = nullptr;
        NTSTATUS status = IoCreateDevice(driver, 16, &name, wanted.Type, 0, wanted.Exclusive, &device);
        if (NT_SUCCESS(status)) {
            status = IoCreateSymbolicLink(&link, &name);
        }
        if (!NT_SUCCESS(status)) {
            Unload(driver);
            return status;
        }
    }
    driver->MajorFunction[IRP_MJ_CREATE] = Create;
    driver->MajorFunction[IRP_MJ_CLOSE] = Close;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
