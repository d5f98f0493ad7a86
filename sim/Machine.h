#pragma once

// A simulated machine: what `VARNEX_MACHINE=<dir>` points the program at.
// The directory holds machine.json (what the machine is), state/ (what its
// drives hold and the restarts requested, written back as they change) and
// trace.log (every command block the drives received).

#include "sim/MachineConfig.h"
#include "sim/MachineError.h"
#include "sim/OpticalDrive.h"
#include "sim/PortSpace.h"
#include "sim/Trace.h"
#include "sim/VirtualClock.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

namespace ide {
class MachinePorts;
}

class Machine {
public:
    // Loads machine.json and the saved state of `dir`. Throws MachineError.
    static std::unique_ptr<Machine> Open(const std::filesystem::path& dir);

    // Writes a new machine directory from a description (varnex-machine new,
    // tests): machine.json and each drive's flash holding its configured
    // image. An existing machine.json is replaced and its state cleared.
    // Throws MachineError when the description is not usable.
    static void Create(const std::filesystem::path& dir, const MachineConfig& config);

    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& Directory() const { return Dir; }
    const MachineConfig& Config() const { return Cfg; }
    // Each thread reads and advances its own time on it (VirtualClock).
    VirtualClock& Clock() { return Time; }
    Trace& CommandTrace() { return Log; }

    std::size_t OpticalDriveCount() const { return Drives.size(); }
    OpticalDrive& OpticalDriveAt(std::size_t index) { return *Drives.at(index); }
    // The drive whose letter is `letter` (either case), or null.
    OpticalDrive* OpticalDriveByLetter(char letter);
    // The I/O ports: the IDE channels with the ATAPI drives and ATA disks on
    // them, and the PCI configuration space (sim/ide). Thread-safe.
    PortSpace& Ports();

    // A restart request that reached the machine (ExitWindowsEx flags); kept
    // in the state so that a test can see it after the program has ended.
    void RecordRestart(unsigned flags);
    std::vector<unsigned> Restarts() const;

    static std::filesystem::path MachineFile(const std::filesystem::path& dir) {
        return dir / "machine.json";
    }
    static std::filesystem::path StateDirectory(const std::filesystem::path& dir) { return dir / "state"; }
    static std::filesystem::path TraceFile(const std::filesystem::path& dir) { return dir / "trace.log"; }

private:
    Machine(std::filesystem::path dir, MachineConfig config);
    std::vector<unsigned> ReadRestarts() const; // the caller holds StateLock

    std::filesystem::path Dir;
    MachineConfig Cfg;
    VirtualClock Time;
    Trace Log;
    std::vector<std::unique_ptr<OpticalDrive>> Drives;
    std::unique_ptr<ide::MachinePorts> PortBus; // after Drives: it refers to them
    mutable std::mutex StateLock;
};

// machine.json, read and written (MachineFile.cpp). All throw MachineError;
// `name` is the file name the messages give.
MachineConfig ReadMachineConfig(const std::filesystem::path& file);
MachineConfig ParseMachineConfig(std::string_view text, const std::string& name);
void WriteMachineConfig(const std::filesystem::path& file, const MachineConfig& config);
std::string MachineConfigText(const MachineConfig& config);

} // namespace sim
