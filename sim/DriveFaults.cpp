/*
 * Decides which declared faults strike each command. Strike walks the faults in declaration order
 * and skips condition faults, faults whose CDB prefix the command lacks, and after-restart faults
 * before a restart. It counts the rest and keeps the first of each kind whose trigger holds.
 * Condition ignores triggers and returns the first declared fault of a kind.
 */
#include "sim/DriveFaults.h"

#include <algorithm>

namespace sim {
namespace {

// An empty prefix matches every command; a prefix longer than the CDB never matches, which also
// keeps std::equal inside the CDB.
bool PrefixMatches(const FaultConfig& fault, std::span<const std::uint8_t> cdb) {
    return fault.CdbPrefix.size() <= cdb.size() &&
           std::equal(fault.CdbPrefix.begin(), fault.CdbPrefix.end(), cdb.begin());
}

// Nth, when set, overrides Pass and Chunk: with Nth = 3 only the third matching command strikes.
// An empty position never satisfies a set Pass or Chunk.
bool TriggerHolds(const FaultTrigger& when, std::uint32_t matched, const DownloadPosition& position) {
    if (when.Nth) {
        return matched == *when.Nth;
    }
    if (when.Pass && position.Pass != when.Pass) {
        return false;
    }
    if (when.Chunk && position.Chunk != when.Chunk) {
        return false;
    }
    return true;
}

bool IsCondition(FaultKind kind) {
    switch (kind) {
    case FaultKind::NeverReady:
    case FaultKind::TrayStaysLocked:
    case FaultKind::FormatNeverStops:
        return true;
    case FaultKind::Sense:
    case FaultKind::TransportError:
    case FaultKind::CorruptReadBack:
    case FaultKind::Stall:
    case FaultKind::Disappear:
        return false;
    }
    return false;
}

} // namespace

DriveFaults::DriveFaults(std::vector<FaultConfig> faults)
    : Faults(std::move(faults)), Matched(Faults.size(), 0) {}

StrikingFaults DriveFaults::Strike(std::span<const std::uint8_t> cdb, const DownloadPosition& position,
                                   bool restarted) {
    StrikingFaults strike;
    for (std::size_t i = 0; i < Faults.size(); ++i) {
        const FaultConfig& fault = Faults[i];
        if (IsCondition(fault.Kind) || !PrefixMatches(fault, cdb) || (fault.AfterRestart && !restarted)) {
            continue;
        }
        // Counted before the trigger check, so Nth counts every matching command, including those
        // the trigger spares.
        ++Matched[i];
        if (!TriggerHolds(fault.When, Matched[i], position)) {
            continue;
        }
        const FaultConfig** slot = nullptr;
        switch (fault.Kind) {
        case FaultKind::Disappear:
            slot = &strike.Disappear;
            break;
        case FaultKind::TransportError:
            slot = &strike.TransportError;
            break;
        case FaultKind::Stall:
            slot = &strike.Stall;
            break;
        case FaultKind::Sense:
            slot = &strike.Sense;
            break;
        case FaultKind::CorruptReadBack:
            slot = &strike.CorruptReadBack;
            break;
        case FaultKind::NeverReady:
        case FaultKind::TrayStaysLocked:
        case FaultKind::FormatNeverStops:
            break;
        }
        // Only the first striking fault of a kind fills its slot; later ones still advance their
        // counts.
        if (slot && !*slot) {
            *slot = &fault;
        }
    }
    return strike;
}

const FaultConfig* DriveFaults::Condition(FaultKind kind) const {
    const auto it =
        std::find_if(Faults.begin(), Faults.end(), [kind](const FaultConfig& f) { return f.Kind == kind; });
    return it == Faults.end() ? nullptr : &*it;
}

} // namespace sim
