#include "sim/DriveModel.h"

#include "sim/DriveCommandTable.h"
#include "sim/DriveTiming.h"
#include "sim/SenseCodes.h"

#include <algorithm>

namespace sim {

DriveModel::DriveModel(const DriveConfig& config, const std::filesystem::path& stateDirectory)
    : Cfg(config), Store(stateDirectory, config.Letter), Faults(config.Faults), Staging(config.FlashSize),
      LoaderRam(LoaderImageSize) {
    FlashImage = Store.LoadImage(Cfg);
    Counters = Store.LoadCounters();
    StartImageInFlash();

    DiscPresent = Cfg.DiscPresent;
    TrayOpen = Cfg.TrayOpen;
    PreventRemoval = Cfg.TrayLocked || Faults.Condition(FaultKind::TrayStaysLocked);
    SpindleRunning = DiscPresent && !TrayOpen;
    Format = DiscPresent ? Cfg.Format : BackgroundFormat::None;
    const FaultConfig* neverReady = Faults.Condition(FaultKind::NeverReady);
    NeverReady = neverReady && !neverReady->AfterRestart;
    // Seeded by the drive letter so that each drive's challenges differ but
    // every run gives the same sequence.
    RandomState = 0x2545F491u ^ static_cast<std::uint32_t>(Cfg.Letter) * 0x9E3779B1u;
    if (Cfg.Readiness.PowerOnMs > 0) {
        StartBoot(timing::Milliseconds(Cfg.Readiness.PowerOnMs));
    }
}

DriveReply DriveModel::Execute(const DriveCommand& command, std::uint64_t nowNs) {
    CatchUp(nowNs);
    if (DeviceGone) {
        return DriveReply::NoDevice();
    }
    CountPasses(command);
    const StrikingFaults strike = Faults.Strike(command.Cdb(), PositionOf(command), Restarted);
    if (strike.Disappear) {
        DeviceGone = true;
        return DriveReply::NoDevice();
    }
    if (strike.TransportError) {
        return DriveReply::NoDevice();
    }

    DriveReply reply;
    const CommandRow& row = FindCommand(command.Opcode());
    if (strike.Sense) {
        reply = Fail(strike.Sense->Sense);
    } else if (const auto refusal = Gatekeeper(row)) {
        reply = Fail(*refusal);
    } else {
        reply = (this->*row.Run)(command);
        if (!reply.Check && row.Run != &DriveModel::RequestSense) {
            SenseData = sense::NoSense;
        }
    }
    // Only data on its way to the host can be altered; the host's own
    // buffer of a data-out command is not the drive's to change.
    if (strike.CorruptReadBack && command.Dir == Direction::In && !reply.Check &&
        strike.CorruptReadBack->ByteInChunk < reply.Transferred) {
        command.Data[strike.CorruptReadBack->ByteInChunk] ^= 0xFF;
    }
    if (strike.Stall) {
        reply.BusyNs += static_cast<std::uint64_t>(strike.Stall->Seconds * 1e9);
    }
    return reply;
}

// The conditions a command meets before the firmware runs it, in the order a
// drive checks them; the first that applies answers instead.
std::optional<SenseCode> DriveModel::Gatekeeper(const CommandRow& row) const {
    if (State == FirmwareState::Booting && !(row.Flags & AnswersWhileBooting)) {
        return sense::BecomingReady;
    }
    if (UnitAttention && !(row.Flags & AllowedDuringUnitAttention)) {
        // Reported once: the caller's Fail() clears it through SenseData.
        return *UnitAttention;
    }
    if (!row.Name) {
        return sense::InvalidOpcode;
    }
    if (State == FirmwareState::Recovery && !(row.Flags & AllowedInRecovery)) {
        // The boot block's loader knows only the download commands.
        return sense::InvalidOpcode;
    }
    if (row.Flags & NeedsMedium) {
        if (NeverReady) {
            return sense::BecomingReady;
        }
        if (!DiscPresent || TrayOpen) {
            return NoMediumSense();
        }
        if (SpinUpDoneAt != 0) {
            return sense::BecomingReady;
        }
    }
    return std::nullopt;
}

DriveReply DriveModel::Fail(SenseCode code) {
    if (UnitAttention && code == *UnitAttention) {
        UnitAttention.reset(); // a unit attention is reported once
    }
    SenseData = code;
    return DriveReply::CheckCondition(code);
}

SenseCode DriveModel::NoMediumSense() const {
    return TrayOpen ? sense::NoMediumTrayOpen : sense::NoMediumTrayClosed;
}

void DriveModel::CatchUp(std::uint64_t nowNs) {
    Now = std::max(Now, nowNs);
    if (State == FirmwareState::Booting && Now >= BootDoneAt) {
        FinishBoot();
    }
    if (SpinUpDoneAt != 0 && Now >= SpinUpDoneAt) {
        SpinUpDoneAt = 0;
        SpindleRunning = true;
    }
}

void DriveModel::StartBoot(std::uint64_t delayNs) {
    State = FirmwareState::Booting;
    BootDoneAt = Now + delayNs;
    UnitAttention.reset();
    SpindleRunning = false;
    SpinUpDoneAt = 0;
}

// The restart ends: the boot block checks the image in flash and starts it,
// or stays in its loader when the image is not valid. Either way the host
// sees a reset.
void DriveModel::FinishBoot() {
    StartImageInFlash();
    UnitAttention = sense::PowerOnOrReset;
    SenseData = sense::NoSense;
    Phase = DownloadPhase::Idle;
    DownloadPass = 0;
    Staging.Clear();
    ProfileEntry = -1;
    LoaderActive = false;
    LoaderPass = 0;
    LoaderRam.Clear();
    ChallengeIssued = false;
    BlockIssued = false;
    if (DiscPresent && !TrayOpen) {
        // The disc spins up as soon as the firmware runs, whether or not the
        // host asks anything meanwhile.
        SpinUpDoneAt = BootDoneAt + timing::Milliseconds(Cfg.Readiness.SpinUpMs);
    }
}

void DriveModel::TakeChipImage(std::vector<std::uint8_t> image) {
    Store.SaveImage(image);
    FlashImage = std::move(image);
}

void DriveModel::ResetFromHost(std::uint64_t nowNs) {
    CatchUp(nowNs);
    if (State == FirmwareState::Booting) {
        return;
    }
    BootDoneAt = Now;
    FinishBoot();
}

// The boot block starts the image in flash when its header and checksum
// hold, and stays in its own loader otherwise.
void DriveModel::StartImageInFlash() {
    RunningHeader = firmware::ReadSampleHeader(FlashImage);
    State = firmware::CheckSampleImage(FlashImage) == firmware::ImageCheck::Valid ? FirmwareState::Running
                                                                                  : FirmwareState::Recovery;
}

// A write of chunk 0 starts a new pass: the host goes through the image
// from the start again.
void DriveModel::CountPasses(const DriveCommand& command) {
    if (command.Opcode() == 0x3B && (command[1] & 0x1F) == 0x05 && command[9] == 0x00 &&
        command.Be24(3) == 0) {
        ++DownloadPass;
    }
    if (command.Opcode() == 0xF2 && command[1] == 0x03 && command.Be32(2) == 0) {
        ++LoaderPass;
    }
}

DownloadPosition DriveModel::PositionOf(const DriveCommand& command) const {
    switch (command.Opcode()) {
    case 0x3B:
    case 0x3C:
        if (Phase == DownloadPhase::Receiving || command.Be24(3) == 0) {
            return {DownloadPass, command.Be24(3) / ChunkSize};
        }
        return {};
    case 0xF2:
        if (command[1] == 0x03) {
            return {LoaderPass, command.Be32(2) / LoaderChunkSize};
        }
        return {};
    default:
        return {};
    }
}

DriveReply DriveModel::SendData(const DriveCommand& command, std::span<const std::uint8_t> reply) {
    if (command.Dir != Direction::In || !command.Data) {
        return DriveReply::Good(0);
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(reply.size(), command.Length));
    std::copy_n(reply.begin(), count, command.Data);
    return DriveReply::Good(count);
}

// The parameter data of a data-out command, or an empty span when the host
// offers less than the CDB announces.
std::span<const std::uint8_t> DriveModel::ReceiveData(const DriveCommand& command,
                                                      std::uint32_t expected) const {
    if (expected == 0) {
        return {};
    }
    if (command.Dir != Direction::Out || !command.Data || command.Length < expected) {
        return {};
    }
    return {command.Data, expected};
}

DriveStatus DriveModel::Status(std::uint64_t nowNs) {
    CatchUp(nowNs);
    DriveStatus status;
    status.Letter = Cfg.Letter;
    if (State != FirmwareState::Recovery && RunningHeader) {
        status.Vendor = RunningHeader->Identity.Vendor;
        status.Product = RunningHeader->Identity.Product;
        status.Revision = RunningHeader->Identity.Revision;
    } else {
        status.Vendor = firmware::PadField(Cfg.Vendor, 8);
        status.Product = firmware::PadField(Cfg.Product, 16);
        status.Revision = "    ";
    }
    status.Recovery = State == FirmwareState::Recovery;
    status.Gone = DeviceGone;
    status.Ready = State != FirmwareState::Booting && !NeverReady && SpinUpDoneAt == 0;
    status.DiscPresent = DiscPresent;
    status.TrayOpen = TrayOpen;
    status.TrayLocked = PreventRemoval;
    status.Format = Format;
    status.FlashLength = static_cast<std::uint32_t>(FlashImage.size());
    status.FlashCheck = firmware::ImageCheckText(firmware::CheckSampleImage(FlashImage));
    status.Commits = Counters.Commits;
    status.BootBlockWrites = Counters.BootBlockWrites;
    status.HandshakesAccepted = Counters.HandshakesAccepted;
    status.ProfileEntry = ProfileEntry;
    return status;
}

} // namespace sim
