#pragma once

// A lock against sleep from systemd-logind over D-Bus:
// org.freedesktop.login1.Manager.Inhibit(what, who, why, mode) answers with a
// file descriptor, and the lock lasts while that descriptor is open.

#include "platform/host/SystemCalls.h"

#include <string>

namespace host {

// Takes the lock on the system bus, or on the bus at `busAddress` when it is
// not empty (a private bus with a stand-in login manager, in tests). Returns
// the descriptor (close-on-exec; the caller closes it to release the lock),
// or -1 with `problem` naming what failed.
int TakeLogindInhibitor(const std::string& busAddress, const InhibitRequest& request, std::string& problem);

} // namespace host
