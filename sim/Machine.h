#pragma once

// A simulated machine: what `VARNEX_MACHINE=<dir>` points the program at.
// The directory holds machine.json (what the machine is) and the machine's
// state (what its drives hold, written back as it changes), plus trace.log.

#include "sim/MachineConfig.h"
#include "sim/OpticalDrive.h"
#include "sim/Trace.h"
#include "sim/VirtualClock.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A machine file or state that cannot be used. what() names the field,
// for example "machine.json: drives[1].scsi.target: expected an integer 0..255".
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Machine {
public:
    // Loads machine.json and the saved state of `dir`. Throws MachineError.
    static std::unique_ptr<Machine> Open(const std::filesystem::path& dir);

    // Writes a new machine directory from a description (varnex-machine new,
    // tests). Throws MachineError when the description is not usable.
    static void Create(const std::filesystem::path& dir, const MachineConfig& config);

    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& Directory() const { return Dir; }
    const MachineConfig& Config() const { return Cfg; }
    VirtualClock& Clock() { return Time; }
    Trace& CommandTrace() { return Log; }

    std::size_t OpticalDriveCount() const { return Drives.size(); }
    OpticalDrive& OpticalDriveAt(std::size_t index) { return *Drives.at(index); }
    // The drive whose letter is `letter` ('D'..'Z'), or null.
    OpticalDrive* OpticalDriveByLetter(char letter);

    // A restart request that reached the machine (ExitWindowsEx); kept in
    // the state so that a test can see it after the program has ended.
    void RecordRestart(unsigned flags);
    std::vector<unsigned> Restarts() const;

private:
    Machine(std::filesystem::path dir, MachineConfig config);

    std::filesystem::path Dir;
    MachineConfig Cfg;
    VirtualClock Time;
    Trace Log;
    std::vector<std::unique_ptr<OpticalDrive>> Drives;
    mutable std::mutex StateLock;
};

} // namespace sim
