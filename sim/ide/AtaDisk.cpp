/*
 * Emulates an ATA disk on a shared channel. Command looks the opcode up in a table of
 * member-function pointers, refuses it while BSY or DRQ shows and aborts opcodes it does not know.
 * Both handlers start a timed busy phase with BeginBusy and set status when it ends; IDENTIFY
 * DEVICE then offers a block describing a fixed geometry. CurrentStatus overlays BSY during
 * configured busy periods without changing the stored Status.
 */
#include "sim/ide/AtaDisk.h"

#include "sim/ide/AtaIdentify.h"
#include "sim/ide/IdeTiming.h"

#include <cstdio>

namespace sim::ide {
namespace {

// One table entry: the opcode, the name written to the trace, and the handler called on this disk.
struct DiskCommand {
    std::uint8_t Opcode;
    const char* Name;
    void (AtaDisk::*Run)();
};

// The commands this disk implements; every other one is aborted.
constexpr DiskCommand Commands[] = {
    {0xEC, "IDENTIFY DEVICE", &AtaDisk::IdentifyDevice},
    {0xEF, "SET FEATURES", &AtaDisk::SetFeatures},
};

// A disk of 16383 cylinders, 16 heads, 63 sectors (8.4 GB).
constexpr std::uint16_t Cylinders = 16383;
constexpr std::uint16_t Heads = 16;
constexpr std::uint16_t SectorsPerTrack = 63;

} // namespace

AtaDisk::AtaDisk(const AtaDiskConfig& config, std::string name, Trace& log)
    : TaskFile(std::move(name), log), Cfg(config) {
    Signature();
    Status = status::Drdy | status::Dsc;
}

void AtaDisk::Signature() {
    SectorCount = 0x01;
    SectorNumber = 0x01;
    CylinderLow = 0x00;
    CylinderHigh = 0x00;
    // Keeps the upper four bits, DEV among them, and clears the head number.
    DriveHead = static_cast<std::uint8_t>(DriveHead & 0xF0);
    Error = error::DiagnosticPassed;
}

bool AtaDisk::InBusyPeriod() const {
    const std::uint64_t nowMs = NowNs() / 1'000'000;
    for (const BusyPeriod& period : Cfg.Busy) {
        if (nowMs < period.AtMs) {
            continue;
        }
        // Example: AtMs 1000, EveryMs 5000 and ForMs 200 give since 5100 and into 100 at 6100 ms,
        // so the disk is busy. EveryMs 0 makes a single period starting at AtMs.
        const std::uint64_t since = nowMs - period.AtMs;
        const std::uint64_t into = period.EveryMs != 0 ? since % period.EveryMs : since;
        if (into < period.ForMs) {
            return true;
        }
    }
    return false;
}

std::uint8_t AtaDisk::CurrentStatus() const {
    return InBusyPeriod() ? static_cast<std::uint8_t>(status::Bsy | status::Drdy | status::Dsc) : Status;
}

void AtaDisk::Command(std::uint8_t opcode) {
    char line[64];
    // BSY may come from a busy period as well as from Status. A refused command is noted and
    // leaves the registers unchanged.
    if (CurrentStatus() & (status::Bsy | status::Drq)) {
        std::snprintf(line, sizeof line, "ATA %02X not taken (status %02X)", opcode, CurrentStatus());
        Note(line);
        return;
    }
    for (const DiskCommand& command : Commands) {
        if (command.Opcode == opcode) {
            std::snprintf(line, sizeof line, "ATA %02X %s", opcode, command.Name);
            Note(line);
            (this->*command.Run)();
            return;
        }
    }
    std::snprintf(line, sizeof line, "ATA %02X aborted", opcode);
    Note(line);
    Abort();
}

void AtaDisk::SoftReset() {
    Signature();
    Status = status::Drdy | status::Dsc;
}

void AtaDisk::IdentifyDevice() {
    BeginBusy(timing::IdentifyNs, [this] {
        Status = status::Drdy | status::Dsc;
        Error = 0;
        OfferBlock(IdentifyData());
    });
}

// Clears BSY and DRQ, so Command accepts the next opcode.
void AtaDisk::BlockRead() {
    Status = status::Drdy | status::Dsc;
}

// Transfer modes and caching: taken and kept by nothing the host can see.
void AtaDisk::SetFeatures() {
    BeginBusy(timing::SetFeaturesNs, [this] {
        Status = status::Drdy | status::Dsc;
        Error = 0;
    });
}

std::vector<std::uint8_t> AtaDisk::IdentifyData() const {
    IdentifyWords words{};
    words[0] = 0x0040; // fixed disk
    words[1] = Cylinders;
    words[3] = Heads;
    words[6] = SectorsPerTrack;
    PutAtaString(words, 10, 20, "VNXD00000001");
    PutAtaString(words, 23, 8, "1.0");
    PutAtaString(words, 27, 40, Cfg.Model);
    words[47] = 0x8010; // READ/WRITE MULTIPLE up to 16 sectors
    words[49] = 0x0300; // LBA, DMA
    words[53] = 0x0007; // words 54..58, 64..70 and 88 valid
    // 16383 × 16 × 63 = 16,514,064 = 0x00FBFC10 sectors: low word 0xFC10 goes to word 60, high
    // word 0x00FB to word 61.
    const std::uint32_t sectors = std::uint32_t{Cylinders} * Heads * SectorsPerTrack;
    words[54] = Cylinders;
    words[55] = Heads;
    words[56] = SectorsPerTrack;
    words[60] = static_cast<std::uint16_t>(sectors);
    words[61] = static_cast<std::uint16_t>(sectors >> 16);
    words[63] = 0x0007; // multiword DMA 0..2 supported
    words[64] = 0x0003; // PIO 3 and 4
    words[80] = 0x001E; // ATA-1 to ATA-4
    words[88] = 0x001F; // Ultra DMA 0..4 supported
    return IdentifyBytes(words);
}

} // namespace sim::ide
