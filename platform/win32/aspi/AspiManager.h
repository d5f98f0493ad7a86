#pragma once

// The ASPI manager that LoadLibraryA("WNASPI32") finds. It serves the same
// drives as the pass-through route, addressed by host adapter, target and
// logical unit, over the machine's pass-through (Backend::OpenAddress).
// It looks the drives up at each inquiry of its adapters (GetASPI32SupportInfo,
// SC_HA_INQUIRY) and keeps the channels it opens to them until the next one.
//
// Requests complete inside SendASPI32Command: the status byte is final when
// the call returns and the caller's event (SRB_EVENT_NOTIFY) is already
// signalled. The exception is a command the drive never finishes within its
// time-out: the block stays SS_PENDING and no event comes, as with a device
// that has stopped answering. The manager keeps no reference to a block after
// the call returns, so a caller may reuse or free a block whose wait expired.

#include "platform/win32/aspi/Wnaspi32.h"

namespace win32::aspi {

// High byte of the low word: the manager's status (SS_COMP when usable);
// low byte: the number of host adapters.
DWORD GetASPI32SupportInfo();

// Takes an SRB_HAInquiry, SRB_GDEVBlock or SRB_ExecSCSICmd; returns the
// status it left in the block.
DWORD SendASPI32Command(void* srb);

} // namespace win32::aspi
