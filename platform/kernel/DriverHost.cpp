/*
 * Loads driver modules and routes Windows-style open, control and close calls to their devices,
 * keeping driver, device, link and handle records in the shared IoTables that Io() returns.
 * StartDriver registers a record under the upper-cased name before loading and runs DriverEntry;
 * only after that does the driver become Running and its devices open. OpenDevice and CloseDevice
 * count opens on both the device and its driver, and StopDriver only marks a driver UnloadPending
 * while handles remain, leaving the unload to the last close. Driver code is entered with io.Lock
 * released, and DriverEntry and DriverUnload are each followed by InterruptsRestoredAfterDriver.
 * Handles that carry a Vxd take the 9x path instead.
 */
#include "platform/kernel/DriverHost.h"

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/InterruptState.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/IrpDispatch.h"
#include "platform/kernel/StatusToError.h"
#include "platform/kernel/VxdHost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

namespace kernel {
namespace {

// The cast through unsigned char avoids toupper's undefined behaviour on negative char values;
// "zrz" becomes "ZRZ".
std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Runs the driver's unload routine and forgets the driver; any device it
// left behind is taken out of the namespace. The module itself is unmapped
// when the last record pointing at the driver goes. Lock is not held.
void Unload(const std::shared_ptr<DriverRecord>& driver) {
    // Runs before the lock is taken, and StopDriver has already checked that DriverUnload is set.
    driver->Object.DriverUnload(&driver->Object);
    InterruptsRestoredAfterDriver();
    IoTables& io = Io();
    std::lock_guard lock(io.Lock);
    // Devices are gathered first so that none is removed while io.Devices is being walked.
    std::vector<std::shared_ptr<DeviceRecord>> leftovers;
    for (const auto& device : io.Devices) {
        if (device->Driver == driver) {
            leftovers.push_back(device);
        }
    }
    for (const auto& device : leftovers) {
        Trace("kernel: " + driver->Name + " left a device behind at unload");
        RemoveDevice(io, device);
    }
    // Dropping the name lets the same service be started again later.
    io.Drivers.erase(driver->Name);
}

// Drops the devices a failed DriverEntry left behind, and the driver.
void Abandon(const std::shared_ptr<DriverRecord>& driver) {
    // Unlike Unload, this calls no unload routine and writes no trace. It serves both a module
    // that failed to load, which has no devices, and a DriverEntry that failed.
    IoTables& io = Io();
    std::lock_guard lock(io.Lock);
    std::vector<std::shared_ptr<DeviceRecord>> leftovers;
    for (const auto& device : io.Devices) {
        if (device->Driver == driver) {
            leftovers.push_back(device);
        }
    }
    for (const auto& device : leftovers) {
        RemoveDevice(io, device);
    }
    io.Drivers.erase(driver->Name);
}

OpenHandle FindHandle(int device) {
    IoTables& io = Io();
    std::lock_guard lock(io.Lock);
    const auto found = io.Handles.find(device);
    // An unknown handle gives an empty OpenHandle whose Device and Vxd both test false, which
    // DeviceControl reports as ERROR_INVALID_HANDLE.
    return found != io.Handles.end() ? found->second : OpenHandle{};
}

} // namespace

bool StartDriver(const std::filesystem::path& moduleFile, std::uint32_t& win32Error) {
    const std::string name = UpperCase(moduleFile.stem().string());
    IoTables& io = Io();
    auto driver = std::make_shared<DriverRecord>();
    driver->Name = name;
    {
        std::lock_guard lock(io.Lock);
        // The record goes in before loading, so a second start of the same name fails while this
        // one is still loading. Its state is not yet Running, so OpenDevice refuses its devices
        // until DriverEntry has succeeded.
        if (!io.Drivers.emplace(name, driver).second) {
            win32Error = ErrorServiceAlreadyRunning;
            return false;
        }
    }
    // A failed load leaves Module null and sets win32Error itself; entry is then null and Abandon
    // removes the record.
    driver->Module = ModuleImage::Load(moduleFile, win32Error);
    using EntryPoint = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);
    const auto entry =
        driver->Module ? reinterpret_cast<EntryPoint>(driver->Module->Symbol("DriverEntry")) : nullptr;
    if (driver->Module && entry == nullptr) {
        Trace("kernel: " + moduleFile.string() + " has no DriverEntry");
        win32Error = ErrorBadExeFormat;
    }
    if (entry == nullptr) {
        Abandon(driver);
        return false;
    }
    // Kept in the record because RtlInitUnicodeString only points at the text, and the driver
    // object's name must outlive this call; the registry path lives only for the DriverEntry call.
    driver->NameText = u"\\Driver\\" + ToName(name);
    RtlInitUnicodeString(&driver->Object.DriverName, driver->NameText.c_str());
    std::u16string registryText =
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + ToName(name);
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, registryText.c_str());

    const NTSTATUS status = entry(&driver->Object, &registryPath);
    InterruptsRestoredAfterDriver();
    if (!NT_SUCCESS(status)) {
        Abandon(driver);
        win32Error = Win32ErrorFromStatus(status);
        return false;
    }
    // The lock is taken because OpenDevice and StopDriver read State under it.
    std::lock_guard lock(io.Lock);
    driver->State = DriverState::Running;
    win32Error = ErrorSuccess;
    return true;
}

void StopDriver(const std::string& serviceName) {
    IoTables& io = Io();
    std::shared_ptr<DriverRecord> driver;
    {
        std::lock_guard lock(io.Lock);
        const auto found = io.Drivers.find(UpperCase(serviceName));
        // A driver that is unknown, still starting or already unloading is left alone.
        if (found == io.Drivers.end() || found->second->State != DriverState::Running) {
            return;
        }
        driver = found->second;
        if (driver->Object.DriverUnload == nullptr) {
            Trace("kernel: " + driver->Name + " has no unload routine and stays loaded");
            return;
        }
        // UnloadPending makes OpenDevice refuse new opens while the existing handles finish.
        driver->State = DriverState::UnloadPending;
        if (driver->Opens > 0) {
            return; // the last close unloads it
        }
    }
    Unload(driver);
}

int OpenDevice(const std::string& linkName, std::uint32_t& win32Error) {
    IoTables& io = Io();
    std::shared_ptr<DeviceRecord> device;
    {
        std::lock_guard lock(io.Lock);
        // The link names a device, which is then looked up by name among io.Devices.
        const auto link = io.Links.find(FoldName(ToName(linkName)));
        if (link != io.Links.end()) {
            for (const auto& candidate : io.Devices) {
                if (candidate->Name == link->second) {
                    device = candidate;
                }
            }
        }
        if (!device) {
            win32Error = ErrorFileNotFound;
            return -1;
        }
        // An exclusive device that is already open refuses a second open.
        if (device->Driver->State != DriverState::Running || (device->Exclusive && device->Opens > 0)) {
            win32Error = ErrorAccessDenied;
            return -1;
        }
        // Held while the driver decides.
        ++device->Opens;
        ++device->Driver->Opens;
    }
    IRP irp{};
    irp.CurrentStackLocation.MajorFunction = IRP_MJ_CREATE;
    const NTSTATUS status = CallDriver(*device, irp);
    std::lock_guard lock(io.Lock);
    // A refusal undoes both counts, so the driver's count stays right for a pending unload.
    if (!NT_SUCCESS(status)) {
        --device->Opens;
        --device->Driver->Opens;
        win32Error = Win32ErrorFromStatus(status);
        return -1;
    }
    // Each successful open takes the next number.
    const int handle = io.NextHandle++;
    io.Handles[handle] = OpenHandle{device, nullptr};
    win32Error = ErrorSuccess;
    return handle;
}

bool DeviceControl(int device, std::uint32_t code, void* inBuffer, std::uint32_t inLength, void* outBuffer,
                   std::uint32_t outLength, std::uint32_t& returned, std::uint32_t& win32Error) {
    returned = 0;
    const OpenHandle handle = FindHandle(device);
    if (handle.Vxd) {
        return VxdDeviceControl(*handle.Vxd, device, code, inBuffer, inLength, outBuffer, outLength, returned,
                                win32Error);
    }
    if (!handle.Device) {
        win32Error = ErrorInvalidHandle;
        return false;
    }
    // A length without a buffer is refused before the driver sees anything.
    if ((inLength != 0 && inBuffer == nullptr) || (outLength != 0 && outBuffer == nullptr)) {
        win32Error = ErrorNoAccess;
        return false;
    }
    if (handle.Device->Deleted) {
        win32Error = Win32ErrorFromStatus(STATUS_DELETE_PENDING);
        return false;
    }
    std::vector<unsigned char> system;
    try {
        // Example: in 16 and out 64 give 64 bytes, with the first 16 copied from the input and the
        // rest zero.
        system.assign(std::max(inLength, outLength), 0);
    } catch (const std::bad_alloc&) {
        win32Error = ErrorNoSystemResources;
        return false;
    }
    if (inLength != 0) {
        std::memcpy(system.data(), inBuffer, inLength);
    }
    IRP irp{};
    // When both lengths are zero, the driver sees no system buffer at all.
    irp.AssociatedIrp.SystemBuffer = system.empty() ? nullptr : system.data();
    IO_STACK_LOCATION& stack = irp.CurrentStackLocation;
    stack.MajorFunction = IRP_MJ_DEVICE_CONTROL;
    stack.Parameters.DeviceIoControl.IoControlCode = code;
    stack.Parameters.DeviceIoControl.InputBufferLength = inLength;
    stack.Parameters.DeviceIoControl.OutputBufferLength = outLength;
    const NTSTATUS status = CallDriver(*handle.Device, irp);

    // An error status returns no data; success and warnings return what the
    // driver says it wrote, never more than the caller's buffer holds.
    const bool error = (static_cast<std::uint32_t>(status) >> 30) == 3;
    // The top two status bits are the severity, and 3 means error. A warning such as
    // STATUS_BUFFER_OVERFLOW (0x80000005) still copies its data, yet NT_SUCCESS is false for it,
    // so the call returns false.
    if (!error) {
        ULONG_PTR count = irp.IoStatus.Information;
        if (count > outLength) {
            Trace("kernel: " + handle.Device->Driver->Name +
                  " reported more bytes than the output buffer holds");
            count = outLength;
        }
        if (count != 0) {
            std::memcpy(outBuffer, system.data(), count);
        }
        returned = static_cast<std::uint32_t>(count);
    }
    // Set on success too, so the caller always gets a code.
    win32Error = Win32ErrorFromStatus(status);
    return NT_SUCCESS(status);
}

void CloseDevice(int device) {
    IoTables& io = Io();
    OpenHandle handle;
    {
        std::lock_guard lock(io.Lock);
        const auto found = io.Handles.find(device);
        if (found == io.Handles.end()) {
            return;
        }
        handle = found->second;
        // The handle is erased before the close IRP, so the number stops working at once; an
        // unknown handle is ignored.
        io.Handles.erase(found);
    }
    if (handle.Vxd) {
        VxdClose(*handle.Vxd, device);
        return;
    }
    IRP irp{};
    irp.CurrentStackLocation.MajorFunction = IRP_MJ_CLOSE;
    // The close status is ignored, and the handle is gone either way.
    CallDriver(*handle.Device, irp);
    const std::shared_ptr<DriverRecord> driver = handle.Device->Driver;
    {
        std::lock_guard lock(io.Lock);
        --handle.Device->Opens;
        --driver->Opens;
        // Unloads only when a stop is pending and this was the driver's last open.
        if (driver->State != DriverState::UnloadPending || driver->Opens > 0) {
            return;
        }
    }
    Unload(driver);
}

} // namespace kernel
