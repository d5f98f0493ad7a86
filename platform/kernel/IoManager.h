#pragma once

// The kernel side's object tables: loaded drivers with their driver
// objects, devices, the links of the "\DosDevices" directory, loaded VxDs
// and the handles the program holds. One set per process, as there is one
// kernel per machine. Everything here is guarded by Lock; driver code is
// never called with Lock held, since it calls back into the Io services.

#include "platform/kernel/ModuleImage.h"
#include "platform/kernel/Ntddk.h"
#include "platform/kernel/Vxd.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

enum class DriverState {
    Starting,      // DriverEntry is running
    Running,       // started, may be opened
    UnloadPending, // stopped while a device was open: unloads at the last close
};

struct DriverRecord {
    // Declared first so that it goes last: the module is unloaded after
    // everything that points into it.
    std::unique_ptr<ModuleImage> Module;
    std::string Name;        // upper case, as the service names it
    std::u16string NameText; // backs Object.DriverName
    DRIVER_OBJECT Object{};
    DriverState State = DriverState::Starting;
    int Opens = 0; // handles open on its devices, deleted ones included
};

struct DeviceRecord {
    DEVICE_OBJECT Object{};
    std::unique_ptr<std::max_align_t[]> Extension;
    std::u16string Name; // folded; empty for an unnamed device
    bool Exclusive = false;
    int Opens = 0;
    bool Deleted = false; // IoDeleteDevice ran; open handles fail from now on
    std::shared_ptr<DriverRecord> Driver;
};

struct VxdRecord {
    std::string Name;
    std::unique_ptr<ModuleImage> Module;
    const VXD_DESCRIPTOR_BLOCK* Block = nullptr;
};

// What a handle refers to: an NT device or a VxD.
struct OpenHandle {
    std::shared_ptr<DeviceRecord> Device;
    std::shared_ptr<VxdRecord> Vxd;
};

struct IoTables {
    std::mutex Lock;
    std::map<std::string, std::shared_ptr<DriverRecord>> Drivers;
    std::vector<std::shared_ptr<DeviceRecord>> Devices; // not deleted
    std::map<std::u16string, std::u16string> Links;     // folded link name -> folded device name
    std::map<std::string, std::shared_ptr<VxdRecord>> Vxds;
    std::map<int, OpenHandle> Handles;
    int NextHandle = 1;
};

IoTables& Io();

// Names of the object namespace compare without regard to case.
std::u16string FoldName(std::u16string name);
std::u16string ToName(const UNICODE_STRING* name);
std::u16string ToName(const std::string& text);
// The part of a link name after its directory ("\DosDevices\ZrzSys",
// "\??\ZrzSys" and "\GLOBAL??\ZrzSys" all name "ZRZSYS"); empty when the
// name is not in the DOS devices directory.
std::u16string DosDeviceName(const std::u16string& folded);

// The caller holds Lock.
std::shared_ptr<DeviceRecord> FindDevice(IoTables& io, PDEVICE_OBJECT device);
// Takes a deleted or abandoned device out of the namespace and its driver's
// list; the caller holds Lock.
void RemoveDevice(IoTables& io, const std::shared_ptr<DeviceRecord>& device);

} // namespace kernel
