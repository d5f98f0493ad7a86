// The NT build's entry points: the device "\Device\ZrzSys" with the link
// "\DosDevices\ZrzSys", opened exclusively, and the dispatch of its
// requests. The 9x build (ZRZ_BUILD_VXD) has VxdEntry.cpp instead.

#ifndef ZRZ_BUILD_VXD

#include "ZRZSYS/DriverState.h"
#include "ZRZSYS/RequestTable.h"
#include "ZRZSYS/ZrzIoctl.h"

namespace {

// The \DosDevices link makes the device reachable from user mode as \\.\ZrzSys; Unload removes the
// same link.
const WCHAR DeviceNameText[] = u"\\Device\\ZrzSys";
const WCHAR LinkNameText[] = u"\\DosDevices\\ZrzSys";

// The device extension the device is made with; the driver keeps nothing
// in it.
constexpr ULONG DeviceExtensionSize = 4;

// Returns the status it sets so dispatch routines can return it directly; after IoCompleteRequest
// the IRP must not be touched.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_SUCCESS, 0);
}

// An unknown control code fails with STATUS_INVALID_PARAMETER and no bytes returned; otherwise
// RunRequest gets the system buffer with both lengths and sets the byte count the caller sees.
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto& parameters = stack->Parameters.DeviceIoControl;
    const zrzsys::RequestRow* row = zrzsys::FindNtRequest(parameters.IoControlCode);
    if (row == nullptr) {
        DbgPrint("ZRZ.SYS: unknown IOCTL\n");
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    }
    ULONG information = 0;
    const NTSTATUS status =
        zrzsys::RunRequest(*row, static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer),
                           parameters.InputBufferLength, parameters.OutputBufferLength, information);
    return Complete(irp, status, information);
}

// The link goes before the device, the reverse of DriverEntry's creation order.
VOID Unload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, LinkNameText);
    IoDeleteSymbolicLink(&link);
    if (driver->DeviceObject != nullptr) {
        IoDeleteDevice(driver->DeviceObject);
    }
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // Zeroes the state before any request can arrive, the same as a fresh load.
    zrzsys::ResetState();
    UNICODE_STRING deviceName;
    UNICODE_STRING linkName;
    RtlInitUnicodeString(&deviceName, DeviceNameText);
    RtlInitUnicodeString(&linkName, LinkNameText);

    PDEVICE_OBJECT device = nullptr;
    // The 1 is the Exclusive argument: only one handle to the device at a time, which is what lets
    // DriverState go without a lock.
    NTSTATUS status =
        IoCreateDevice(driver, DeviceExtensionSize, &deviceName, zrzsys::ZrzDeviceType, 0, 1, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    // Deletes the device so a failed load leaves nothing behind; the link's own status is replaced
    // by STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(status)) {
        DbgPrint("ZRZ.SYS : Create symbolic link    failed\n");
        IoDeleteDevice(device);
        return STATUS_UNSUCCESSFUL;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}

#endif
