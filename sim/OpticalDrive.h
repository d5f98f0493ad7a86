#pragma once

// One simulated ATAPI DVD writer: the MMC commands the utility sends, the
// drive maker's firmware update protocol, readiness after a restart, the
// tray and the disc, and the faults declared for it. Each drive has its own
// lock, so several workers can flash several drives at once.
//
// Every command block goes through Execute, which writes one trace line.
// The drive keeps its own time, as a real drive does its own work: a
// command starts when both the calling thread and the drive have got there
// (the later of their times), and its duration moves both to its end. So
// what another thread did to the drive before is in the past of the thread
// that talks to it now, and the drive's delays (restarting, spinning up)
// are judged on the drive's own time, never on unrelated threads' waits.

#include "sim/MachineConfig.h"
#include "sim/ScsiCommand.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Trace;
class VirtualClock;
class DriveModel;

// A snapshot of what the drive is and holds, for varnex-machine show and
// for tests.
struct DriveStatus {
    char Letter = '?';
    std::string Vendor;    // INQUIRY bytes 8..15 as the drive reports them now
    std::string Product;   // 16..31
    std::string Revision;  // 32..35; blanks in the recovery state
    bool Recovery = false; // the flash holds no valid image: only the download commands work
    bool Gone = false;     // the device has disappeared
    bool Ready = false;    // TEST UNIT READY would pass the readiness stage now
    bool DiscPresent = false;
    bool TrayOpen = false;
    bool TrayLocked = false;
    BackgroundFormat Format = BackgroundFormat::None;
    std::uint32_t FlashLength = 0;     // bytes of the image in flash
    std::string FlashCheck;            // "valid" or why the image in flash is not
    std::uint32_t Commits = 0;         // images programmed since the machine was made
    std::uint32_t BootBlockWrites = 0; // commits that also rewrote the boot block
    std::uint32_t HandshakesAccepted = 0;
    int ProfileEntry = -1; // flash profile entry accepted since the last restart, -1 none
};

class OpticalDrive {
public:
    // Loads the drive's flash from `stateDirectory` (making the image of the
    // configured revision when there is none yet). Throws MachineError.
    OpticalDrive(const DriveConfig& config, VirtualClock& clock, Trace& trace,
                 const std::filesystem::path& stateDirectory);
    ~OpticalDrive();
    OpticalDrive(const OpticalDrive&) = delete;
    OpticalDrive& operator=(const OpticalDrive&) = delete;

    // Runs one command block, the way a pass-through host sees it: the sense
    // of a check condition comes back with it and is taken from the drive.
    // Thread-safe.
    ScsiResult Execute(const ScsiRequest& request);

    // The drive seen from its ATA side (sim/ide). A PACKET command's block:
    // like Execute, but the calling thread's time stays where it is, since
    // the host polls the drive's busy status meanwhile; `endNs` is when the
    // drive has finished it. The sense of a check condition stays in the
    // drive until the host asks for it with REQUEST SENSE.
    ScsiResult ExecutePacket(const ScsiRequest& request, std::uint64_t& endNs);
    // A reset from the ATA side (software reset, DEVICE RESET, the vendor
    // restart): the firmware starts again from the flash. `chipImage`, when
    // given, is what the flash chip holds now and becomes the drive's image
    // (kept in the machine's state). Throws MachineError when it cannot be kept.
    void ResetFromAta(std::optional<std::vector<std::uint8_t>> chipImage);
    // Keeps what the flash chip holds as the drive's image without a restart
    // (the machine is closing). Throws MachineError.
    void KeepChipImage(std::vector<std::uint8_t> chipImage);
    // Changes whenever the pass-through route programs the flash.
    std::uint64_t FlashGeneration() const;

    const DriveConfig& Config() const { return Cfg; }
    char Letter() const { return Cfg.Letter; }

    // The drive as the calling thread finds it now. Like a command, the look
    // brings the thread and the drive to the later of their times.
    DriveStatus Status() const;
    // The firmware image the drive's flash holds.
    std::vector<std::uint8_t> FlashContents() const;
    // The device has disappeared: every command fails on the bus, and the
    // platform layer refuses to open it.
    bool Gone() const;
    // Someone takes the disc out by hand (the emergency eject), for tests of
    // what the program asks of the person at the machine.
    void OperatorRemovesDisc();

    // Where a drive keeps its flash and counters inside the state directory.
    static std::filesystem::path FlashFile(const std::filesystem::path& stateDirectory, char letter);
    static std::filesystem::path CounterFile(const std::filesystem::path& stateDirectory, char letter);

private:
    ScsiResult Run(const ScsiRequest& request);

    DriveConfig Cfg;
    VirtualClock& Clock;
    Trace& Log;
    mutable std::mutex Lock; // guards Model and Time
    std::unique_ptr<DriveModel> Model;
    // When the drive's last command ended, or the last look at its status
    // was taken: a look is a command that takes no time.
    mutable std::uint64_t Time = 0;
};

} // namespace sim
