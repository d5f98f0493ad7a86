#pragma once

// The faults declared for one drive, and which of them strike a given
// command. Command faults are chosen by CDB prefix and trigger (always, the
// n-th matching command, or a download pass and chunk); condition faults
// (never ready, tray stays locked, format never stops) hold for the whole run.

#include "sim/MachineConfig.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// Where a command stands in a download: the pass the drive is in and the
// chunk the command's offset names. Empty for other commands.
struct DownloadPosition {
    std::optional<std::uint32_t> Pass;
    std::optional<std::uint32_t> Chunk;
};

// The command faults that strike one command, at most one of each kind.
struct StrikingFaults {
    const FaultConfig* Disappear = nullptr;
    const FaultConfig* TransportError = nullptr;
    const FaultConfig* Stall = nullptr;
    const FaultConfig* Sense = nullptr;
    const FaultConfig* CorruptReadBack = nullptr;
};

class DriveFaults {
public:
    explicit DriveFaults(std::vector<FaultConfig> faults);

    // Counts the command against every fault whose prefix it matches and
    // returns those that strike it. Faults declared for after the restart
    // neither count nor strike before the drive has `restarted`.
    StrikingFaults Strike(std::span<const std::uint8_t> cdb, const DownloadPosition& position,
                          bool restarted);

    // The first declared condition fault of this kind, or null.
    const FaultConfig* Condition(FaultKind kind) const;

private:
    std::vector<FaultConfig> Faults;
    std::vector<std::uint32_t> Matched; // commands seen per fault
};

} // namespace sim
