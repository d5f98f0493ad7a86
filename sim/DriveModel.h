#pragma once

// The firmware of a simulated DVD writer: its registers and one handler per
// command. OpticalDrive wraps it with the lock, the clock and the trace.

#include "firmware/SampleFirmware.h"
#include "sim/DriveCommand.h"
#include "sim/DriveFaults.h"
#include "sim/FlashStore.h"
#include "sim/MachineConfig.h"
#include "sim/OpticalDrive.h"
#include "sim/StagingBuffer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class DriveModel {
public:
    DriveModel(const DriveConfig& config, const std::filesystem::path& stateDirectory);

    // Runs one command at virtual time `nowNs`.
    DriveReply Execute(const DriveCommand& command, std::uint64_t nowNs);

    DriveStatus Status(std::uint64_t nowNs);
    const std::vector<std::uint8_t>& Flash() const { return FlashImage; }
    // Counts the images the firmware programmed itself (a commit).
    std::uint64_t FlashGeneration() const { return ImageGeneration; }
    // The flash chip was programmed from outside the firmware (the IDE
    // side's flash-access mode): `image` is what it holds now. Kept first,
    // as a commit keeps its image. Throws MachineError.
    void TakeChipImage(std::vector<std::uint8_t> image);
    // A reset from the host's side of the bus: the boot block starts the
    // image in flash again and the host sees a reset. A restart already in
    // progress goes on.
    void ResetFromHost(std::uint64_t nowNs);
    bool Gone() const { return DeviceGone; }
    // Someone at the machine takes the disc out through the emergency eject
    // hole, whatever the tray lock says; the drive sees the medium go.
    void OperatorRemovesDisc();
    // The host took the sense data of the last check condition (its adapter
    // fetched it with REQUEST SENSE before reporting the command): a later
    // REQUEST SENSE finds nothing left.
    void SenseDelivered() { SenseData = {}; }

    // Handlers, named after their commands (DriveCommandTable.cpp lists them).
    DriveReply TestUnitReady(const DriveCommand& command);
    DriveReply RequestSense(const DriveCommand& command);
    DriveReply Inquiry(const DriveCommand& command);
    DriveReply StartStopUnit(const DriveCommand& command);
    DriveReply PreventAllowMediumRemoval(const DriveCommand& command);
    DriveReply ReadCapacity(const DriveCommand& command);
    DriveReply ModeSense10(const DriveCommand& command);
    DriveReply WriteBuffer(const DriveCommand& command);
    DriveReply ReadBuffer(const DriveCommand& command);
    DriveReply GetEventStatusNotification(const DriveCommand& command);
    DriveReply ReadDiscInformation(const DriveCommand& command);
    DriveReply CloseTrackSession(const DriveCommand& command);
    DriveReply VendorDiagnostic(const DriveCommand& command); // DFh: flash information, handshake
    DriveReply VendorLoader(const DriveCommand& command);     // F2h: the 128 KiB loader

    static constexpr std::uint32_t ChunkSize = 2048;       // WRITE/READ BUFFER image chunks
    static constexpr std::uint32_t LoaderChunkSize = 4096; // loader chunks
    static constexpr std::uint32_t LoaderImageSize = 128 * 1024;
    static constexpr std::uint32_t FlashInfoLength = 128;
    static constexpr std::uint32_t HandshakeLength = 128;

private:
    enum class FirmwareState {
        Running,  // the image in flash runs
        Booting,  // restarting after a commit or power on: not ready
        Recovery, // the image in flash is not valid: the boot block's loader runs
    };
    enum class DownloadPhase {
        Idle,      // waiting for a profile or the first chunk
        Receiving, // image chunks arriving
    };
    // Media event codes of GET EVENT STATUS NOTIFICATION.
    enum MediaEventCode : std::uint8_t {
        NoEvent = 0,
        EjectRequest = 1,
        NewMedia = 2,
        MediaRemoval = 3,
    };

    void CatchUp(std::uint64_t nowNs);
    void FinishBoot();
    void StartImageInFlash();
    void StartBoot(std::uint64_t delayNs);
    DownloadPosition PositionOf(const DriveCommand& command) const;
    void CountPasses(const DriveCommand& command);
    std::optional<SenseCode> Gatekeeper(const struct CommandRow& row) const;
    SenseCode NoMediumSense() const;
    DriveReply SendData(const DriveCommand& command, std::span<const std::uint8_t> reply);
    std::span<const std::uint8_t> ReceiveData(const DriveCommand& command, std::uint32_t expected) const;
    DriveReply Fail(SenseCode sense);

    DriveReply ProgramFlash(std::vector<std::uint8_t> image, bool bootBlock);
    DriveReply AcceptProfile(const DriveCommand& command, std::uint32_t offset, std::uint8_t control,
                             std::uint32_t length);
    DriveReply ReadFlashInformation(const DriveCommand& command);
    DriveReply ReadChallenge(const DriveCommand& command);
    DriveReply ReadHandshakeBlock(const DriveCommand& command);
    DriveReply WriteHandshakeBlock(const DriveCommand& command);
    std::uint16_t NextRandom();

    DriveReply InquiryVitalProductData(const DriveCommand& command);
    std::vector<std::uint8_t> CapabilitiesPage(bool changeable) const;

    void OpenTray(bool immediate, std::uint64_t& busyNs);
    void CloseTray(bool immediate, std::uint64_t& busyNs);

    DriveConfig Cfg;
    FlashStore Store;
    DriveFaults Faults;
    std::uint64_t Now = 0;

    // Flash and firmware.
    std::vector<std::uint8_t> FlashImage;
    std::uint64_t ImageGeneration = 0;
    std::optional<firmware::SampleHeader> RunningHeader; // identity of the image that runs
    FirmwareState State = FirmwareState::Running;
    std::uint64_t BootDoneAt = 0;
    DriveCounters Counters;
    bool DeviceGone = false;
    bool NeverReady = false;
    bool Restarted = false; // since a commit in this run

    // Sense data register: what the last command left for REQUEST SENSE.
    SenseCode SenseData{};
    std::optional<SenseCode> UnitAttention;

    // Mechanism and medium.
    bool DiscPresent = false;
    bool TrayOpen = false;
    bool PreventRemoval = false;
    bool SpindleRunning = false;
    std::uint64_t SpinUpDoneAt = 0;
    std::uint8_t MediaEvent = NoEvent;
    BackgroundFormat Format = BackgroundFormat::None;

    // Download (WRITE BUFFER mode 5, buffer 1).
    DownloadPhase Phase = DownloadPhase::Idle;
    std::uint32_t DownloadPass = 0;
    StagingBuffer Staging;
    int ProfileEntry = -1;

    // Loader (F2h).
    bool LoaderActive = false;
    std::uint32_t LoaderPass = 0;
    StagingBuffer LoaderRam;

    // Post-download handshake (DFh 89h, DFh 00 0Ah).
    std::array<std::uint16_t, 6> ChallengeWords{};
    bool ChallengeIssued = false;
    std::array<std::uint8_t, HandshakeLength> HandshakeBlock{};
    bool BlockIssued = false;
    std::uint32_t RandomState = 0;
};

} // namespace sim
