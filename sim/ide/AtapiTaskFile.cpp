/*
 * Runs the drive's ATA side: Command looks the opcode up in a fixed table, applies the busy and
 * flash-access gates, and calls the handler, whose Remark ends the command's trace line. Resets
 * stop any packet command and the flash-access mode and hand a changed chip image to the drive
 * model before it restarts. In the mode, sector count writes become memory cycles on the chip,
 * which is loaded from the drive's flash on entry when stale.
 */
#include "sim/ide/AtapiTaskFile.h"

#include "firmware/SampleFirmware.h"
#include "sim/OpticalDrive.h"
#include "sim/Trace.h"

#include <algorithm>
#include <cstdio>

namespace sim::ide {
namespace {

// One implemented command: its opcode, the name for the trace line, the handler called through a
// member pointer, and flags saying whether it is taken while BSY or DRQ is set and while in
// flash-access mode.
struct DriveCommandRow {
    std::uint8_t Opcode;
    const char* Name;
    void (AtapiTaskFile::*Run)();
    unsigned Flags;
};

// The largest memory the flash-access mode addresses: 20 address bits.
constexpr std::uint32_t AddressableBytes = 1u << 20;

// The ATA commands this drive implements; every other one is aborted.
constexpr DriveCommandRow DriveCommands[] = {
    {0x08, "DEVICE RESET", &AtapiTaskFile::DeviceReset,
     TaskFile::TakenWhileBusy | TaskFile::TakenInFlashAccess},
    {0x80, "VENDOR FLASH ACCESS", &AtapiTaskFile::VendorFlashAccess, TaskFile::TakenInFlashAccess},
    {0x81, "VENDOR LEAVE", &AtapiTaskFile::VendorLeave, TaskFile::TakenInFlashAccess},
    {0xA0, "PACKET", &AtapiTaskFile::Packet, 0},
    {0xA1, "IDENTIFY PACKET DEVICE", &AtapiTaskFile::IdentifyPacketDevice, 0},
    {0xEC, "IDENTIFY DEVICE", &AtapiTaskFile::IdentifyDevice, 0},
    {0xEF, "SET FEATURES", &AtapiTaskFile::SetFeatures, 0},
};

} // namespace

// A part found by name or codes wins; otherwise the size doubles from 64 KiB up to the first power
// of two not below the flash size capped at 1 MiB. A 300 KiB flash gives 512 KiB, a 2 MiB flash 1
// MiB, and a zero size 64 KiB; at most 1024, SizeKiB fits its 16-bit field.
FlashPart AtapiTaskFile::ChipPartFor(const DriveConfig& config) {
    if (auto part = FindFlashPart(config.FlashPart, config.FlashIdentity[0], config.FlashIdentity[1])) {
        return *part;
    }
    std::uint32_t size = 64 * 1024;
    while (size < std::min(config.FlashSize, AddressableBytes)) {
        size *= 2;
    }
    return FlashPart{"",
                     config.FlashIdentity[0],
                     config.FlashIdentity[1],
                     ProgramKind::ByteProgram,
                     static_cast<std::uint16_t>(size / 1024),
                     0x10000,
                     false};
}

AtapiTaskFile::AtapiTaskFile(OpticalDrive& drive, std::string name, Trace& log)
    : TaskFile(std::move(name), log), Drive(drive),
      Chip(ChipPartFor(drive.Config()), drive.Config().ChipFaults,
           [this](std::uint64_t nowNs, std::string_view what) { NoteChipCommand(nowNs, what); }),
      TransferMode(drive.Config().AtaTransferMode) {
    // Power-on leaves the signature with DRDY and DSC set, unlike a reset, which leaves status
    // 00h.
    PutSignature();
    Status = status::Drdy | status::Dsc;
}

AtapiTaskFile::~AtapiTaskFile() {
    if (!ChipLoaded || !Chip.Changed()) {
        return;
    }
    // Caught because a destructor is noexcept by default, so an exception leaving it would call
    // std::terminate.
    try {
        Drive.KeepChipImage(ImageInChip());
    } catch (const std::exception& problem) {
        Note(std::string("# the flash chip's contents could not be kept: ") + problem.what());
    }
}

bool AtapiTaskFile::Present() const {
    return !Drive.Gone();
}

void AtapiTaskFile::Command(std::uint8_t opcode) {
    const DriveCommandRow* row = nullptr;
    for (const DriveCommandRow& candidate : DriveCommands) {
        if (candidate.Opcode == opcode) {
            row = &candidate;
        }
    }
    char head[64];
    std::snprintf(head, sizeof head, "ATA %02X %s", opcode, row ? row->Name : "(not implemented)");
    std::string line = head;
    // The gates run in order: busy or DRQ refuses first, then flash-access mode ignores what it
    // does not take, and only then is an unknown opcode aborted, so an unknown opcode in the mode
    // is ignored, not aborted.
    if ((CurrentStatus() & (status::Bsy | status::Drq)) && !(row && (row->Flags & TakenWhileBusy))) {
        std::snprintf(head, sizeof head, ": not taken (status %02X)", CurrentStatus());
        Note(line + head);
        return;
    }
    if (FlashMode.Active() && !(row && (row->Flags & TakenInFlashAccess))) {
        Note(line + ": ignored in flash-access mode");
        return;
    }
    if (!row) {
        Note(line + ": aborted");
        Abort();
        return;
    }
    Remark.clear();
    (this->*row->Run)();
    Note(line + Remark);
}

// The packet device's signature, as a reset leaves it.
void AtapiTaskFile::PutSignature() {
    SectorCount = 0x01;
    SectorNumber = 0x01;
    CylinderLow = AtapiSignatureLow;
    CylinderHigh = AtapiSignatureHigh;
    // Keeps the upper nibble of drive/head, which holds the device select bit, and clears the head
    // bits.
    DriveHead = static_cast<std::uint8_t>(DriveHead & 0xF0);
    Error = error::DiagnosticPassed;
}

// Every reset ends the flash-access mode and whatever the chip was doing
// (the chip's reset line follows the drive's), and starts the firmware
// from the flash again.
std::string AtapiTaskFile::RestartFirmware() {
    DropCommand();
    Phase = PacketPhase::None;
    FlashMode.Leave();
    Chip.Reset();
    if (RevertOnReset) {
        TransferMode = 0;
    }
    std::optional<std::vector<std::uint8_t>> image;
    // The image is taken before ResetFromAta so the drive restarts from what the chip holds;
    // MarkKept runs only when that call returns, so after a failure the chip still counts as
    // changed and the destructor tries again.
    if (ChipLoaded && Chip.Changed()) {
        image = ImageInChip();
    }
    try {
        Drive.ResetFromAta(std::move(image));
        Chip.MarkKept();
    } catch (const std::exception& problem) {
        Note(std::string("# the flash chip's contents could not be kept: ") + problem.what());
    }
    PutSignature();
    Status = 0x00; // a packet device does not set DRDY after a reset
    const DriveStatus now = Drive.Status();
    return "the drive starts " +
           (now.Recovery ? "its boot block's loader (" + now.FlashCheck + ")"
                         : "\"" + now.Vendor + "\" \"" + now.Product + "\" \"" + now.Revision + "\"");
}

void AtapiTaskFile::SoftReset() {
    Note("software reset: " + RestartFirmware());
}

void AtapiTaskFile::DeviceReset() {
    Remark = ": " + RestartFirmware();
}

void AtapiTaskFile::IdentifyDevice() {
    Abort();
    PutSignature();
    // PutSignature wrote the diagnostic code to the error register, so ABRT is set again after it.
    Error = error::Abrt;
    Remark = ": aborted, signature in place";
}

// The chip is loaded from the drive's image when the drive first enters
// the mode, and again after the pass-through route programmed the flash.
void AtapiTaskFile::LoadChipWhenStale() {
    // While the drive's flash generation is unchanged the chip is left alone, so bytes written in
    // an earlier session that was left with 04h are still there on re-entry.
    const std::uint64_t generation = Drive.FlashGeneration();
    if (ChipLoaded && generation == ChipGeneration) {
        return;
    }
    Chip.Load(Drive.FlashContents());
    ChipLoaded = true;
    ChipGeneration = generation;
}

// What the drive boots from the chip: the image its header describes, or,
// without a header that fits, as much of the chip as the drive's flash
// holds (which the boot block will refuse).
std::vector<std::uint8_t> AtapiTaskFile::ImageInChip() const {
    const std::vector<std::uint8_t>& contents = Chip.Contents();
    // A 512 KiB chip on a drive with 256 KiB of flash gives a 256 KiB limit; a header length of
    // 200 KiB is used, while 300 KiB or one under the minimum image size falls back to 256 KiB.
    const std::size_t limit = std::min<std::size_t>(contents.size(), Drive.Config().FlashSize);
    std::size_t length = limit;
    if (const auto header = firmware::ReadSampleHeader(contents)) {
        if (header->Length >= firmware::MinimumImageSize && header->Length <= limit) {
            length = header->Length;
        }
    }
    return {contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(length)};
}

void AtapiTaskFile::VendorFlashAccess() {
    // The key is checked before the mode's state, so a wrong key is aborted even while the mode is
    // active.
    if (SectorNumber != FlashAccessMode::EnterKey) {
        char text[48];
        std::snprintf(text, sizeof text, ": sector number %02X, aborted", SectorNumber);
        Remark = text;
        Abort();
        return;
    }
    if (FlashMode.Active()) {
        Remark = ": already in flash-access mode";
        return;
    }
    LoadChipWhenStale();
    FlashMode.Enter();
    Error = 0;
    Status = FlashAccessMode::Status;
    Remark = ": flash-access mode entered";
}

void AtapiTaskFile::VendorLeave() {
    if (!FlashMode.Active()) {
        Remark = ": not in flash-access mode, aborted";
        Abort();
        return;
    }
    // Bit 7 is masked off because in the mode it carries address bit 16, so 84h leaves like 04h.
    switch (SectorCount & 0x7F) {
    case FlashAccessMode::LeaveToFirmware:
        FlashMode.Leave();
        Status = status::Drdy | status::Dsc;
        Remark = ": flash-access mode left";
        return;
    case FlashAccessMode::LeaveAndRestart:
        Remark = ": flash-access mode left, " + RestartFirmware();
        return;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, ": sector count %02X, stays in flash-access mode", SectorCount);
        Remark = text;
        return;
    }
    }
}

void AtapiTaskFile::RegisterWritten(AtaRegister reg, bool selected) {
    // Only sector count writes while this device is selected step the mode; the other registers
    // just hold the address and data until a step reads them.
    if (reg != AtaRegister::SectorCount || !selected || !FlashMode.Active()) {
        return;
    }
    const FlashAccessRegisters registers{Features, SectorNumber, CylinderLow, CylinderHigh};
    // A read strobe's byte goes into the sector number register, where the host reads it next.
    if (const auto byte = FlashMode.Step(SectorCount, registers, Chip, NowNs())) {
        SectorNumber = *byte;
    }
}

void AtapiTaskFile::NoteChipCommand(std::uint64_t nowNs, std::string_view what) const {
    NoteAt(nowNs, std::string("flash chip: ") + std::string(what));
}

} // namespace sim::ide
