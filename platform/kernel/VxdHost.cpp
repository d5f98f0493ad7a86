/*
 * Loads a VxD module once per upper-cased file stem, finds its <NAME>_DDB descriptor block, sends
 * it SYS_DYNAMIC_DEVICE_INIT, and records it in the shared I/O tables. OpenVxd then takes a handle
 * number from the shared counter and sends DIOC_OPEN. VxdDeviceControl and VxdClose send
 * W32_DEVICEIOCONTROL requests with a DIOCPARAMETERS built on the stack. Every message goes
 * through SendMessage, which restores the interrupt state after the control procedure returns.
 */
#include "platform/kernel/VxdHost.h"

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/DriverHost.h"
#include "platform/kernel/InterruptState.h"
#include "platform/kernel/StatusToError.h"

#include <algorithm>
#include <cctype>

namespace kernel {
namespace {

DWORD SendMessage(const VxdRecord& vxd, DWORD message, PDIOCPARAMETERS parameters) {
    const DWORD result = vxd.Block->ControlProc(message, parameters);
    // Runs after every call into the control procedure, whatever the message or its result.
    InterruptsRestoredAfterDriver();
    return result;
}

DWORD SendRequest(const VxdRecord& vxd, int handle, DWORD code, void* in, DWORD inLength, void* out,
                  DWORD outLength, DWORD& returned) {
    // Value-initialised, so the fields not set below (Internal1, VMHandle, Internal2,
    // lpoOverlapped, tagProcess) are zero or null.
    DIOCPARAMETERS parameters{};
    parameters.dwIoControlCode = code;
    parameters.lpvInBuffer = in;
    parameters.cbInBuffer = inLength;
    parameters.lpvOutBuffer = out;
    parameters.cbOutBuffer = outLength;
    parameters.lpcbBytesReturned = &returned;
    parameters.hDevice = static_cast<DWORD>(handle);
    return SendMessage(vxd, W32_DEVICEIOCONTROL, &parameters);
}

// Loads the VxD the first time it is asked for; the loaded one after that.
std::shared_ptr<VxdRecord> LoadedVxd(const std::filesystem::path& moduleFile, std::uint32_t& win32Error) {
    // One load at a time, so that two first opens cannot load it twice.
    static std::mutex loading;
    std::lock_guard loadLock(loading);
    // "zrzvxd.vxd" gives "ZRZVXD": the key in io.Vxds and the prefix of the exported descriptor
    // symbol.
    std::string name = moduleFile.stem().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    IoTables& io = Io();
    {
        // io.Lock is held only around table access, while the outer mutex keeps this lookup and
        // the later emplace in one load at a time.
        std::lock_guard lock(io.Lock);
        if (const auto found = io.Vxds.find(name); found != io.Vxds.end()) {
            return found->second;
        }
    }
    auto vxd = std::make_shared<VxdRecord>();
    vxd->Name = name;
    vxd->Module = ModuleImage::Load(moduleFile, win32Error);
    // Returns with whatever error code ModuleImage::Load left in win32Error.
    if (!vxd->Module) {
        return nullptr;
    }
    vxd->Block = static_cast<const VXD_DESCRIPTOR_BLOCK*>(vxd->Module->Symbol(name + "_DDB"));
    if (vxd->Block == nullptr || vxd->Block->ControlProc == nullptr) {
        Trace("kernel: " + moduleFile.string() + " has no " + name + "_DDB");
        win32Error = ErrorBadExeFormat;
        return nullptr;
    }
    // The record enters the table only after the VxD accepts initialisation, so a refused init
    // caches nothing and the next open tries loading again.
    if (SendMessage(*vxd, SYS_DYNAMIC_DEVICE_INIT, nullptr) != VXD_SUCCESS) {
        win32Error = ErrorGenFailure;
        return nullptr;
    }
    std::lock_guard lock(io.Lock);
    io.Vxds.emplace(name, vxd);
    return vxd;
}

} // namespace

int OpenVxd(const std::filesystem::path& moduleFile, std::uint32_t& win32Error) {
    const std::shared_ptr<VxdRecord> vxd = LoadedVxd(moduleFile, win32Error);
    if (!vxd) {
        return -1;
    }
    IoTables& io = Io();
    int handle = 0;
    {
        std::lock_guard lock(io.Lock);
        // The number is taken before DIOC_OPEN; if the VxD refuses the open, that number is simply
        // never used.
        handle = io.NextHandle++;
    }
    DWORD returned = 0;
    const DWORD result = SendRequest(*vxd, handle, DIOC_OPEN, nullptr, 0, nullptr, 0, returned);
    // A nonzero answer is already a Windows error code and goes to the caller unchanged.
    if (result != 0) {
        win32Error = result;
        return -1;
    }
    std::lock_guard lock(io.Lock);
    io.Handles[handle] = OpenHandle{nullptr, vxd};
    win32Error = ErrorSuccess;
    return handle;
}

bool VxdDeviceControl(VxdRecord& vxd, int handle, std::uint32_t code, void* inBuffer, std::uint32_t inLength,
                      void* outBuffer, std::uint32_t outLength, std::uint32_t& returned,
                      std::uint32_t& win32Error) {
    DWORD count = 0;
    const DWORD result = SendRequest(vxd, handle, code, inBuffer, inLength, outBuffer, outLength, count);
    // A VxD reporting more bytes than the buffer holds is clamped: count 300 with outLength 256
    // returns 256.
    returned = std::min<std::uint32_t>(count, outLength);
    win32Error = result;
    return result == 0;
}

void VxdClose(VxdRecord& vxd, int handle) {
    DWORD returned = 0;
    // The VxD's answer to the close is ignored.
    SendRequest(vxd, handle, DIOC_CLOSEHANDLE, nullptr, 0, nullptr, 0, returned);
}

} // namespace kernel
