#pragma once

// A simulated machine for one test: made from a description in a fresh
// temporary directory, made the machine of the system layer, removed again
// at the end. The trace it writes is the record of what the drives really
// received.

#include "sim/Machine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct TraceLine {
    char Letter = '?';
    std::vector<std::uint8_t> Cdb;
    std::string Dir; // none, in, out
    std::uint32_t Length = 0;
    std::string Outcome; // GOOD, CHECK k/aa/qq, TIMEOUT, NO-DEVICE
    std::uint32_t Transferred = 0;
};

class SimMachine {
public:
    explicit SimMachine(const sim::MachineConfig& config);
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    sim::Machine& Machine() { return *Opened; }
    sim::OpticalDrive& Drive(char letter) { return *Opened->OpticalDriveByLetter(letter); }
    const std::filesystem::path& Directory() const { return Dir; }

    // Every command block line of the trace so far, in order.
    std::vector<TraceLine> Trace() const;
    // Forgets what the trace holds so far (Trace() then starts after it).
    void MarkTrace();

private:
    std::filesystem::path Dir;
    std::shared_ptr<sim::Machine> Opened;
    std::size_t Skip = 0;
};

// A drive at `letter` with the given SCSI address and otherwise the shipped
// drive's defaults, ready from the start.
sim::DriveConfig MakeDrive(char letter, std::uint8_t port, std::uint8_t path, std::uint8_t target,
                           std::uint8_t lun = 0);

// The operation codes of the lines, e.g. for counting WRITE BUFFERs.
std::size_t CountOpcode(const std::vector<TraceLine>& lines, std::uint8_t opcode);

} // namespace testsupport
