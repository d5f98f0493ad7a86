#pragma once

// The --drive option of `varnex-machine new`: a drive letter and the facts
// that differ from the shipped model, e.g.
//   E:vendor=TAVO,product=DVD RW PZK-360A,revision=BY02,flash=BFB60001
// Keys: vendor, product, revision, size (image bytes), flash (4 identity
// bytes as 8 hex digits), disc (yes/no), format (none, suspended,
// in_progress, completed), tray (closed, open, locked), mounted (the folder
// the system has the disc mounted on), port, target.

#include "sim/MachineConfig.h"

#include <string>

namespace machine_tool {

// Applies `option` to `drive` (whose letter it sets). Throws
// std::invalid_argument with a one-line reason.
void ApplyDriveOption(const std::string& option, sim::DriveConfig& drive);

} // namespace machine_tool
