#pragma once

// One pass-through command as one SG_IO request, and its answer back in the
// shape the Windows pass-through reports it.

#include "platform/win32/Backend.h"

#include <array>
#include <scsi/sg.h>

namespace host {

// Room for all the sense the kernel collects, so that none is cut off here.
inline constexpr std::size_t SgSenseBufferSize = win32::MaxSenseLength;
using SgSenseBuffer = std::array<unsigned char, SgSenseBufferSize>;

// Fills `header` for `command`; the drive's sense goes to `sense`.
void BuildSgIoHeader(const win32::PassThroughCommand& command, sg_io_hdr& header, SgSenseBuffer& sense);

// The outcome of an SG_IO whose ioctl returned `ioctlResult` (0 or -errno).
// A command that did not end in GOOD status counts as delivered only when it
// brought a sense key back: the program judges a command by its sense key
// alone, so BUSY, RESERVATION CONFLICT or a CHECK CONDITION whose sense never
// arrived would otherwise pass for success. Such an answer is a failed call.
win32::PassThroughOutcome ReadSgIoResult(const sg_io_hdr& header, int ioctlResult,
                                         const SgSenseBuffer& sense);

// Sense data as the drive gave it (fixed 70h/71h or descriptor 72h/73h
// format) in fixed format, which is what the program reads. Fixed-format
// sense is kept whole, as far as `length` and `fixed` reach; descriptor
// format becomes the 18 bytes of fixed format that carry key, code and
// qualifier. Returns the length in `fixed`, or 0 when the sense is too short
// to hold a sense key.
std::size_t ToFixedSense(const unsigned char* sense, std::size_t length,
                         std::array<unsigned char, win32::MaxSenseLength>& fixed);

// The Windows error code for an errno value.
DWORD ErrorFromErrno(int error);

} // namespace host
