#pragma once

// The optical drive seen over ATA: the packet device's task file in front of
// the same drive model the pass-through route reaches (OpticalDrive), and the
// drive's vendor flash-access mode in front of its flash chip.
//
// What the drive answers, as QEMU's ATAPI drive on a PIIX channel does:
// status 50h and the ATAPI signature (cylinder low/high 14h/EBh) at power
// on; DEVICE RESET (08h), taken even while busy, leaves the signature with
// status 00h, as does a software reset; IDENTIFY PACKET DEVICE (A1h) gives
// word 0 85C0h (ATAPI, CD/DVD, removable, DRQ within 50 us, 12-byte
// packets) and the DMA modes in words 63 and 88, which SET FEATURES (EFh)
// subcommand 03h selects; IDENTIFY DEVICE (ECh) is aborted with the
// signature in place; PACKET (A0h) takes the 12-byte command block as six
// words and moves its data in blocks of at most the byte count the host put
// in the cylinder registers, which the drive puts back there per block.
// A reset reverts the transfer mode to none unless SET FEATURES 66h asked
// the drive to keep it (CCh lets it revert again).
//
// The flash chip holds the drive's firmware image (the rest of it erased).
// The drive runs a copy of its firmware, so what is written into the chip
// runs after the next reset: then the drive's INQUIRY reports the identity
// of the image now in the chip. The vendor commands are described in
// FlashAccessMode.h.

#include "sim/MachineConfig.h"
#include "sim/ScsiCommand.h"
#include "sim/ide/FlashAccessMode.h"
#include "sim/ide/JedecFlashChip.h"
#include "sim/ide/TaskFile.h"

#include <array>
#include <optional>

namespace sim {
class OpticalDrive;
}

namespace sim::ide {

class AtapiTaskFile : public TaskFile {
public:
    AtapiTaskFile(OpticalDrive& drive, std::string name, Trace& log);
    // Keeps what the chip holds when it changed since the drive last
    // started from it.
    ~AtapiTaskFile() override;

    bool Present() const override;

    // Handlers, named after their commands.
    void DeviceReset();
    void VendorFlashAccess(); // 80h
    void VendorLeave();       // 81h
    void Packet();
    void IdentifyPacketDevice();
    void IdentifyDevice();
    void SetFeatures();

    // The part the drive's chip is made from: the chip table's row for the
    // drive's flash part, else for its flash identity's codes, else a
    // byte-program part answering with those codes and as large as the
    // drive's flash (at most 1 MiB, what the mode addresses).
    static FlashPart ChipPartFor(const DriveConfig& config);

protected:
    void Command(std::uint8_t opcode) override;
    void SoftReset() override;
    void RegisterWritten(AtaRegister reg, bool selected) override;
    void BlockRead() override;
    void BlockWritten(std::span<const std::uint8_t> block) override;

private:
    enum class PacketPhase {
        None,
        CommandPacket, // DRQ for the 12-byte command block
        DataOut,       // DRQ blocks from the host
        DataIn,        // DRQ blocks to the host
        IdentifyData,  // IDENTIFY PACKET DEVICE data
    };

    void PutSignature();
    // Says what the drive runs now.
    std::string RestartFirmware();
    void LoadChipWhenStale();
    std::vector<std::uint8_t> ImageInChip() const;
    void NoteChipCommand(std::uint64_t nowNs, std::string_view what) const;

    // The packet protocol (AtapiPacket.cpp).
    std::uint32_t ByteCountLimit() const;
    void CommandPacketReceived(std::span<const std::uint8_t> cdb);
    void OfferNextDataOutBlock();
    void RunPacket();
    void FinishPacket(const ScsiResult& result);
    void OfferNextDataInBlock();
    void CompletePacket(std::uint8_t statusValue, std::uint8_t errorValue);

    // Identification and transfer modes (AtapiIdentify.cpp).
    std::vector<std::uint8_t> IdentifyPacketData() const;
    bool SelectTransferMode(std::uint8_t mode);

    OpticalDrive& Drive;
    std::string Remark; // what the command handler adds to its trace line

    // Flash-access mode and the chip behind it.
    FlashAccessMode FlashMode;
    JedecFlashChip Chip;
    bool ChipLoaded = false;
    std::uint64_t ChipGeneration = 0;

    // Transfer mode as SET FEATURES 03h took it (0: none selected).
    std::uint8_t TransferMode = 0;
    bool RevertOnReset = true;

    // The packet command in progress.
    PacketPhase Phase = PacketPhase::None;
    std::uint32_t Limit = 0; // byte count limit of the command
    std::array<std::uint8_t, 12> Cdb{};
    Direction PacketDirection = Direction::None;
    std::vector<std::uint8_t> Payload; // data out collected, or data in to send
    std::size_t PayloadDone = 0;
    std::size_t PayloadBlock = 0; // length of the block on offer
};

} // namespace sim::ide
