// The I/O manager's object services: device objects, the links that make
// them reachable from user mode, and unicode names.

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/IoManager.h"

#include <algorithm>
#include <new>

namespace kernel {

// The first call builds the tables, and the C++ rules for a function-local static make that happen
// once even if several threads call at the same time. Every later call returns the same set.
IoTables& Io() {
    // Never destroyed: a module still loaded at exit must not have its
    // tables pulled away by static destruction.
    static IoTables* tables = new IoTables;
    return *tables;
}

// Only ASCII a–z are raised to upper case, and every other code unit passes through unchanged. So
// "\Device\Zrz" and "\DEVICE\ZRZ" give the same key, but non-ASCII letters that differ only in
// case stay distinct.
std::u16string FoldName(std::u16string name) {
    for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return name;
}

// Length counts bytes, so it is divided by the WCHAR size: a Length of 20 gives 10 code units. A
// null string or a null buffer gives an empty name, which callers read as unnamed or invalid.
std::u16string ToName(const UNICODE_STRING* name) {
    if (name == nullptr || name->Buffer == nullptr) {
        return {};
    }
    return std::u16string(name->Buffer, name->Length / sizeof(WCHAR));
}

// Each byte is widened as unsigned, so bytes 0x80–0xFF become code units U+0080–U+00FF. Multi-byte
// text is not decoded.
std::u16string ToName(const std::string& text) {
    std::u16string name;
    for (const char c : text) {
        name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return name;
}

std::u16string DosDeviceName(const std::u16string& folded) {
    for (const std::u16string_view directory : {u"\\DOSDEVICES\\", u"\\??\\", u"\\GLOBAL??\\"}) {
        if (folded.size() > directory.size() && folded.starts_with(directory)) {
            return folded.substr(directory.size());
        }
    }
    return {};
}

// Matches by the address of the DEVICE_OBJECT inside each record. Devices holds only live records,
// so a pointer to a deleted device finds nothing.
std::shared_ptr<DeviceRecord> FindDevice(IoTables& io, PDEVICE_OBJECT device) {
    for (const auto& record : io.Devices) {
        if (&record->Object == device) {
            return record;
        }
    }
    return nullptr;
}

// Deleted is set first so that handles still holding the record see it. The record itself lives on
// while any OpenHandle shares it.
void RemoveDevice(IoTables& io, const std::shared_ptr<DeviceRecord>& device) {
    device->Deleted = true;
    io.Devices.erase(std::remove(io.Devices.begin(), io.Devices.end(), device), io.Devices.end());
    // A pointer to the link field makes removing the head of the driver's list and removing a
    // later entry the same step.
    PDEVICE_OBJECT* link = &device->Driver->Object.DeviceObject;
    while (*link != nullptr && *link != &device->Object) {
        link = &(*link)->NextDevice;
    }
    if (*link != nullptr) {
        *link = device->Object.NextDevice;
    }
    // A record kept alive by a handle must not keep pointing into the driver's list.
    device->Object.NextDevice = nullptr;
}

} // namespace kernel

using kernel::Io;
using kernel::IoTables;

extern "C" {

// The buffer is not copied: the string points at the caller's text. "ZRZ" gives Length 6 and
// MaximumLength 8. The count stops at 0x7FFE units, so MaximumLength is at most 0xFFFE and still
// fits a USHORT.
VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
    std::size_t length = 0;
    if (SourceString != nullptr) {
        while (SourceString[length] != 0 && length < 0x7FFE) {
            ++length;
        }
    }
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    DestinationString->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    DestinationString->MaximumLength =
        SourceString != nullptr ? static_cast<USHORT>((length + 1) * sizeof(WCHAR)) : 0;
}

// Accepts only a DRIVER_OBJECT that is embedded in a loaded driver's record. Everything from that
// lookup to publishing the device happens under Lock.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
    if (DriverObject == nullptr || DeviceObject == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    try {
        IoTables& io = Io();
        std::lock_guard lock(io.Lock);
        std::shared_ptr<kernel::DriverRecord> driver;
        for (const auto& [name, record] : io.Drivers) {
            if (&record->Object == DriverObject) {
                driver = record;
            }
        }
        if (!driver) {
            return STATUS_INVALID_PARAMETER;
        }
        auto device = std::make_shared<kernel::DeviceRecord>();
        device->Name = kernel::FoldName(kernel::ToName(DeviceName));
        // Names are compared only with live devices, so a deleted device's name can be reused.
        // Unnamed devices never collide.
        if (!device->Name.empty()) {
            for (const auto& other : io.Devices) {
                if (other->Name == device->Name) {
                    return STATUS_OBJECT_NAME_COLLISION;
                }
            }
        }
        // The size is rounded up to whole max_align_t units: 24 bytes with a 16-byte max_align_t
        // gives 2 units, which is 32 bytes.
        if (DeviceExtensionSize != 0) {
            const std::size_t units =
                (DeviceExtensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
            device->Extension = std::make_unique<std::max_align_t[]>(units); // zeroed
            device->Object.DeviceExtension = device->Extension.get();
        }
        device->Exclusive = Exclusive != 0;
        device->Driver = driver;
        device->Object.DriverObject = DriverObject;
        device->Object.DeviceType = DeviceType;
        device->Object.Characteristics = DeviceCharacteristics;
        // The device is pushed onto the front of the driver's list and into Devices before the
        // caller receives the pointer.
        device->Object.NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = &device->Object;
        io.Devices.push_back(device);
        *DeviceObject = &device->Object;
        return STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    IoTables& io = Io();
    std::lock_guard lock(io.Lock);
    // An unknown or already deleted pointer is ignored, so deleting a device twice is harmless.
    if (const auto device = kernel::FindDevice(io, DeviceObject)) {
        kernel::RemoveDevice(io, device);
    }
}

// The target is not checked against existing devices, so a link may name a device that is created
// later. A duplicate leaves the existing mapping as it was.
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
    try {
        const std::u16string link = kernel::DosDeviceName(kernel::FoldName(kernel::ToName(SymbolicLinkName)));
        const std::u16string target = kernel::FoldName(kernel::ToName(DeviceName));
        if (link.empty() || target.empty()) {
            return STATUS_OBJECT_NAME_INVALID;
        }
        IoTables& io = Io();
        std::lock_guard lock(io.Lock);
        // Links belong to no driver: one left behind by a driver that did
        // not delete it outlives the driver, as on NT.
        if (!io.Links.emplace(link, target).second) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
        return STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
    try {
        const std::u16string link = kernel::DosDeviceName(kernel::FoldName(kernel::ToName(SymbolicLinkName)));
        IoTables& io = Io();
        std::lock_guard lock(io.Lock);
        // A name outside the DOS devices directory folds to a key that IoCreateSymbolicLink never
        // inserts, so it reports not found.
        return io.Links.erase(link) == 1 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
}

} // extern "C"
