#pragma once

// The 9x half of the driver host: W32_DEVICEIOCONTROL requests to a loaded
// VxD with the caller's own buffers, as Windows 9x hands them over.

#include "platform/kernel/IoManager.h"

#include <cstdint>

namespace kernel {

bool VxdDeviceControl(VxdRecord& vxd, int handle, std::uint32_t code, void* inBuffer, std::uint32_t inLength,
                      void* outBuffer, std::uint32_t outLength, std::uint32_t& returned,
                      std::uint32_t& win32Error);
void VxdClose(VxdRecord& vxd, int handle);

} // namespace kernel
