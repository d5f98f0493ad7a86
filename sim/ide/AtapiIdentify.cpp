// IDENTIFY PACKET DEVICE and the transfer modes SET FEATURES selects.

#include "sim/OpticalDrive.h"
#include "sim/ide/AtaIdentify.h"
#include "sim/ide/AtapiTaskFile.h"
#include "sim/ide/IdeTiming.h"

#include <cstdio>

namespace sim::ide {
namespace {

constexpr std::uint8_t SetTransferMode = 0x03;
constexpr std::uint8_t KeepSettingsOverReset = 0x66;
constexpr std::uint8_t RevertSettingsOnReset = 0xCC;

// Transfer mode values of SET FEATURES 03h: the kind in bits 7..3, the mode in 2..0.
constexpr std::uint8_t PioDefault = 0x00;
constexpr std::uint8_t PioDefaultNoIordy = 0x01;
constexpr std::uint8_t PioFlowControl = 0x08; // + mode 0..4
constexpr std::uint8_t MultiwordDma = 0x20;   // + mode 0..2
constexpr std::uint8_t UltraDma = 0x40;       // + mode 0..5
constexpr std::uint8_t HighestPio = 4;
constexpr std::uint8_t HighestMultiwordDma = 2;
constexpr std::uint8_t HighestUltraDma = 5;

std::string Trimmed(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

void AtapiTaskFile::IdentifyPacketDevice() {
    Phase = PacketPhase::IdentifyData;
    BeginBusy(timing::IdentifyNs, [this] {
        // The data phase's length, as for a packet command's block.
        CylinderLow = 0x00;
        CylinderHigh = 0x02;
        Status = status::Drdy | status::Dsc;
        Error = 0;
        OfferBlock(IdentifyPacketData());
    });
}

std::vector<std::uint8_t> AtapiTaskFile::IdentifyPacketData() const {
    const DriveStatus now = Drive.Status();
    IdentifyWords words{};
    // ATAPI (10b), CD/DVD (05h), removable, DRQ within 50 us, 12-byte packets.
    words[0] = 0x85C0;
    PutAtaString(words, 10, 20, std::string("VNXSIM000000000") + Drive.Letter());
    PutAtaString(words, 23, 8, now.Revision);
    PutAtaString(words, 27, 40, Trimmed(now.Vendor) + " " + Trimmed(now.Product));
    words[49] = 0x0300; // LBA, DMA
    words[53] = 0x0007; // words 54..58, 64..70 and 88 valid
    words[62] = 0x0007;
    words[63] = 0x0007; // multiword DMA 0..2 supported
    words[64] = 0x0003; // PIO 3 and 4
    words[65] = 0x00B4; // cycle times in ns
    words[66] = 0x00B4;
    words[67] = 0x012C;
    words[68] = 0x00B4;
    words[71] = 30; // packet release and service times in us
    words[72] = 30;
    words[80] = 0x001E; // ATA/ATAPI-1 to -4
    words[88] = 0x003F; // Ultra DMA 0..5 supported
    // The selected mode: the high byte of the word of its kind.
    const std::uint8_t mode = TransferMode & 0x07;
    if ((TransferMode & 0xF8) == MultiwordDma) {
        words[63] = static_cast<std::uint16_t>(words[63] | 1u << (8 + mode));
    } else if ((TransferMode & 0xF8) == UltraDma) {
        words[88] = static_cast<std::uint16_t>(words[88] | 1u << (8 + mode));
    }
    return IdentifyBytes(words);
}

// A mode the drive does not support is refused, as ATA has it.
bool AtapiTaskFile::SelectTransferMode(std::uint8_t value) {
    const std::uint8_t mode = value & 0x07;
    switch (value & 0xF8) {
    case PioDefault:
        if (value != PioDefault && value != PioDefaultNoIordy) {
            return false;
        }
        TransferMode = 0;
        return true;
    case PioFlowControl:
        if (mode > HighestPio) {
            return false;
        }
        TransferMode = 0;
        return true;
    case MultiwordDma:
        if (mode > HighestMultiwordDma) {
            return false;
        }
        TransferMode = value;
        return true;
    case UltraDma:
        if (mode > HighestUltraDma) {
            return false;
        }
        TransferMode = value;
        return true;
    default:
        return false;
    }
}

void AtapiTaskFile::SetFeatures() {
    char text[64];
    std::snprintf(text, sizeof text, ": subcommand %02X, count %02X", Features, SectorCount);
    Remark = text;
    bool taken = true;
    switch (Features) {
    case SetTransferMode:
        taken = SelectTransferMode(SectorCount);
        break;
    case KeepSettingsOverReset:
        RevertOnReset = false;
        break;
    case RevertSettingsOnReset:
        RevertOnReset = true;
        break;
    default:
        taken = false;
        break;
    }
    if (!taken) {
        Remark += ", aborted";
        Abort();
        return;
    }
    BeginBusy(timing::SetFeaturesNs, [this] {
        Status = status::Drdy | status::Dsc;
        Error = 0;
    });
}

} // namespace sim::ide
