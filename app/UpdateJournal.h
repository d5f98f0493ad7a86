#pragma once

// What the main window notes of each drive of an update while it runs, so
// that its history line (History.h) can be written when the update ends.

#include "app/History.h"

#include <cstdint>

struct UpdateJournalEntry {
    HistoryEntry Entry;
    // Where the drive's record is found after the update, to read the
    // revision the drive reports then: its index in the scan (pass-through
    // route) or its IDE position (direct-port route).
    std::int32_t Drive = -1;
    // The layer's performance counter when the drive's worker started.
    std::int64_t StartCounter = 0;
};
