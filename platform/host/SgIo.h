#pragma once

// One pass-through command as one SG_IO request, and its answer back in the
// shape the Windows pass-through reports it.

#include "platform/win32/Backend.h"

#include <array>
#include <scsi/sg.h>

namespace host {

inline constexpr std::size_t SgSenseBufferSize = 64;
using SgSenseBuffer = std::array<unsigned char, SgSenseBufferSize>;

// Fills `header` for `command`; the drive's sense goes to `sense`.
void BuildSgIoHeader(const win32::PassThroughCommand& command, sg_io_hdr& header, SgSenseBuffer& sense);

// The outcome of an SG_IO whose ioctl returned `ioctlResult` (0 or -errno).
win32::PassThroughOutcome ReadSgIoResult(const sg_io_hdr& header, int ioctlResult,
                                         const SgSenseBuffer& sense);

// Sense data as the drive gave it (fixed 70h/71h or descriptor 72h/73h
// format) in fixed format, which is what the program reads. Returns the
// fixed-format length (18), or 0 when there is no usable sense.
std::size_t ToFixedSense(const unsigned char* sense, std::size_t length,
                         std::array<unsigned char, win32::MaxSenseLength>& fixed);

// The Windows error code for an errno value.
DWORD ErrorFromErrno(int error);

} // namespace host
