#pragma once

// The machine's optical drives as the logical units of one iSCSI target:
// drive n (in the order of machine.json) is LUN n. Every command block for a
// drive goes to its model unchanged; the target itself answers only what
// belongs to the target rather than to a drive: REPORT LUNS, and commands
// for a LUN where no drive is.
//
// The served machine runs in real time: a guest's pauses are real pauses,
// so before each command the calling thread's virtual time is brought up to
// the real time since the target started. A drive restarting after a commit
// then becomes ready after its stated delay as the guest sees it.

#include "sim/Machine.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace iscsi {

struct CommandOutcome {
    // false: the command did not complete (the drive is gone, or the bus
    // failed); the initiator is told of a target failure.
    bool Delivered = true;
    std::uint8_t Status = 0;
    std::vector<std::uint8_t> Sense; // with CHECK CONDITION, fixed format
};

class LogicalUnits {
public:
    explicit LogicalUnits(sim::Machine& machine);

    // Runs one command. `data` holds the data-out bytes, or is sized to the
    // expected length of a data-in command and gets the drive's bytes (the
    // rest stays zero). `cdb` is the 16-byte field of the command PDU.
    CommandOutcome Execute(std::uint64_t lunField, const std::array<std::uint8_t, 16>& cdb,
                           sim::Direction dir, std::vector<std::uint8_t>& data);

    std::size_t Count() const { return Machine.OpticalDriveCount(); }

    // The 8-byte LUN field for LUN `lun` (peripheral addressing below 256,
    // flat space above), and back; false for a field naming no LUN this
    // target could have.
    static std::uint64_t EncodeLun(unsigned lun);
    static bool DecodeLun(std::uint64_t field, unsigned& lun);

private:
    CommandOutcome ReportLuns(const std::array<std::uint8_t, 16>& cdb, std::vector<std::uint8_t>& data) const;
    static CommandOutcome NoSuchUnit(const std::array<std::uint8_t, 16>& cdb,
                                     std::vector<std::uint8_t>& data);
    void FollowRealTime();

    sim::Machine& Machine;
    const std::chrono::steady_clock::time_point Started;
};

} // namespace iscsi
