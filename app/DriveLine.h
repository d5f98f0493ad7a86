#pragma once

// One line of the drive list: adapter, path, target and LUN, the drive letter,
// the 24 characters of INQUIRY vendor and product, and the revision, e.g.
// " 1-0-0-0 E:TAVO    DVD RW PZK-356C  BY01".

#include "drive/DriveRecord.h"

#include <string>

std::string FormatDriveLine(const DriveRecord& record);
