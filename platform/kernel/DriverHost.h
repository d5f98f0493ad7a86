#pragma once

// Loading driver modules and talking to their devices: what the service
// manager and CreateFileA/DeviceIoControl of the Windows layer call when the
// program starts its driver and opens "\\.\ZrzSys".
//
// A driver module is a shared object with an extern "C" DriverEntry. It is
// known by its file name without the extension, upper case ("ZRZ.SYS" is
// the driver ZRZ, as the service ZRZ names it). Errors come back as Windows
// error codes, the way the Windows calls report them.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kernel {

// Loads the module (the file must be a regular file, not a link, owned by
// root or by this process's user and writable by nobody else; otherwise
// ERROR_ACCESS_DENIED), calls its DriverEntry and keeps it loaded. A driver
// that is already loaded stays as it is: false with
// ERROR_SERVICE_ALREADY_RUNNING. A DriverEntry that fails leaves nothing
// loaded and gives its status as a Windows error.
bool StartDriver(const std::filesystem::path& moduleFile, std::uint32_t& win32Error);

// Calls the driver's unload routine and unloads it. While a handle to one of
// its devices is open the unload waits for the last close, as on NT; a
// driver without an unload routine stays loaded.
void StopDriver(const std::string& serviceName);

// Opens "\\.\<linkName>" and runs the driver's IRP_MJ_CREATE. A handle
// (from 1 up), or -1 with ERROR_FILE_NOT_FOUND when no such link or device
// exists, ERROR_ACCESS_DENIED when an exclusive device is already open or
// its driver is being unloaded, or the driver's refusal.
int OpenDevice(const std::string& linkName, std::uint32_t& win32Error);

// One device control request. NT devices get an IRP with one system buffer
// of max(inLength, outLength) bytes (the input copied in, the rest zero) and
// give back the first `Information` bytes, at most outLength; the status
// becomes a Windows error. 9x devices get the caller's buffers in their
// DIOCPARAMETERS, as Windows 9x passes them.
bool DeviceControl(int device, std::uint32_t code, void* inBuffer, std::uint32_t inLength, void* outBuffer,
                   std::uint32_t outLength, std::uint32_t& returned, std::uint32_t& win32Error);

// Runs IRP_MJ_CLOSE (NT) or DIOC_CLOSEHANDLE (9x) and forgets the handle.
void CloseDevice(int device);

// The Windows 9x way: loads the VxD module (same checks as StartDriver) on
// first use, sends it SYS_DYNAMIC_DEVICE_INIT, then opens it (DIOC_OPEN). A
// handle for DeviceControl, or -1 and the error. The VxD stays loaded for
// the rest of the process, as a dynamically loaded VxD stays loaded until
// it is unloaded explicitly.
int OpenVxd(const std::filesystem::path& moduleFile, std::uint32_t& win32Error);

} // namespace kernel
