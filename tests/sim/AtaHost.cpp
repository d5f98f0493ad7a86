/*
 * Drives one IDE channel from the host side. Register reads and writes go straight to the port
 * space. Each wait re-selects the device before every status read. The ATA commands follow the
 * same order: load the registers, write the command, poll until BSY clears. The flash-access
 * helpers build on each other: AddressPhase loads an address, ReadMemory and WriteMemory follow it
 * with strobes on the sector count register, and FlashCommand chains three writes.
 */
#include "AtaHost.h"

namespace simtest {

// Returns false only after every one of `polls` reads found a masked bit set; with `polls` of 0 or
// less it returns false without reading.
bool AtaHost::WaitClear(std::uint8_t mask, int polls) {
    for (int i = 0; i < polls; ++i) {
        SelectDevice();
        if ((In(StatusCommand) & mask) == 0) {
            return true;
        }
    }
    return false;
}

// The whole status byte must match, so any extra set bit keeps it polling.
bool AtaHost::WaitEqual(std::uint8_t value, int polls) {
    for (int i = 0; i < polls; ++i) {
        SelectDevice();
        if (In(StatusCommand) == value) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint16_t> AtaHost::ReadWords(std::size_t count) {
    std::vector<std::uint16_t> words(count);
    for (auto& word : words) {
        word = InData();
    }
    return words;
}

// The 12-byte command block goes out as six little-endian words, so `cdb` must hold at least 12
// bytes; for example, bytes 12h, 00h become the word 0012h.
PacketReply AtaHost::PacketIn(std::span<const std::uint8_t> cdb, std::uint16_t limit) {
    PacketReply reply;
    SelectDevice();
    Out(ErrorFeatures, 0);
    // The byte count limit is written low byte first: 0x0C00 writes 00h to cylinder low, then 0Ch
    // to cylinder high.
    Out(CylinderLow, static_cast<std::uint8_t>(limit));
    Out(CylinderHigh, static_cast<std::uint8_t>(limit >> 8));
    Command(0xA0);
    // The device must drop BSY and raise DRQ to accept the command block; otherwise the reply
    // carries that status with Completed false.
    if (!WaitClear(0x80) || !(In(StatusCommand) & 0x08)) {
        reply.Status = In(StatusCommand);
        return reply;
    }
    for (std::size_t i = 0; i < 12; i += 2) {
        OutData(static_cast<std::uint16_t>(cdb[i] | cdb[i + 1] << 8));
    }
    for (;;) {
        // A data phase that never settles returns with Completed false and Status 0, keeping any
        // data already read.
        if (!WaitClear(0x80, 100000)) {
            return reply;
        }
        const std::uint8_t status = In(StatusCommand);
        // DRQ clear once BSY has dropped means the command finished; DRQ set means another data
        // block is waiting.
        if (!(status & 0x08)) {
            reply.Completed = true;
            reply.Status = status;
            reply.Error = In(ErrorFeatures);
            reply.Reason = In(SectorCount);
            return reply;
        }
        const std::uint32_t count = In(CylinderLow) | std::uint32_t{In(CylinderHigh)} << 8;
        reply.Blocks.push_back(count);
        // The loop reads ceil(count/2) words, and an odd count drops the high byte of the last
        // word: a count of 5 reads 3 words and keeps 5 bytes.
        for (std::uint32_t i = 0; i < count; i += 2) {
            const std::uint16_t word = InData();
            reply.Data.push_back(static_cast<std::uint8_t>(word));
            if (i + 1 < count) {
                reply.Data.push_back(static_cast<std::uint8_t>(word >> 8));
            }
        }
    }
}

// Uses the same command phase as PacketIn, with 0x0C00 in the byte count registers; failing to
// reach DRQ yields nullopt.
std::optional<std::vector<std::uint16_t>> AtaHost::IdentifyPacketDevice() {
    SelectDevice();
    Out(ErrorFeatures, 0);
    Out(CylinderLow, 0);
    Out(CylinderHigh, 0x0C);
    Command(0xA1);
    if (!WaitClear(0x80) || !(In(StatusCommand) & 0x08)) {
        return std::nullopt;
    }
    return ReadWords(256);
}

std::uint8_t AtaHost::SetFeatures(std::uint8_t feature, std::uint8_t count) {
    SelectDevice();
    Out(ErrorFeatures, feature);
    Out(SectorCount, count);
    Command(0xEF);
    // A timeout is ignored here, so the caller judges only by the returned status.
    WaitClear(0x80);
    return In(StatusCommand);
}

bool AtaHost::EnterFlashMode() {
    SelectDevice();
    Out(SectorNumber, 0x2A);
    Command(0x80);
    SelectDevice();
    return WaitEqual(0x70);
}

void AtaHost::LeaveFlashMode(std::uint8_t how) {
    Out(SectorCount, how);
    Command(0x81);
}

// The address is spread over four registers. For 0x1ABCD: features gets (0x1ABCD >> 17) & 7 = 0,
// sector count gets 0x80 | 0x15 = 0x95, cylinder high gets 0xAB and cylinder low gets 0xCD.
bool AtaHost::AddressPhase(std::uint32_t address) {
    SelectDevice();
    Out(ErrorFeatures, static_cast<std::uint8_t>((address >> 17) & 7));
    Out(SectorCount, static_cast<std::uint8_t>(Bank16(address) | 0x15));
    Out(CylinderHigh, static_cast<std::uint8_t>(address >> 8));
    Out(CylinderLow, static_cast<std::uint8_t>(address));
    return WaitEqual(0x70);
}

std::optional<std::uint8_t> AtaHost::ReadMemory(std::uint32_t address) {
    if (!AddressPhase(address)) {
        return std::nullopt;
    }
    // Two strobes follow the address, each carrying the bank bit, and then the byte is read from
    // the sector number register.
    Out(SectorCount, static_cast<std::uint8_t>(Bank16(address) | 0x20));
    Out(SectorCount, static_cast<std::uint8_t>(Bank16(address) | 0x08));
    return In(SectorNumber);
}

bool AtaHost::WriteMemory(std::uint32_t address, std::uint8_t data) {
    if (!AddressPhase(address)) {
        return false;
    }
    // After AddressPhase's wait, the device is selected again and the data byte is staged before
    // the three strobes.
    SelectDevice();
    Out(SectorNumber, data);
    Out(SectorCount, static_cast<std::uint8_t>(Bank16(address) | 0x20));
    Out(SectorCount, static_cast<std::uint8_t>(Bank16(address) | 0x42));
    Out(SectorCount, static_cast<std::uint8_t>(Bank16(address) | 0x01));
    return true;
}

bool AtaHost::FlashCommand(std::uint8_t command, bool alternate) {
    const std::uint32_t first = alternate ? 0xAAAA : 0x5555;
    const std::uint32_t second = alternate ? 0x5555 : 0x2AAA;
    // The chain stops at the first failed address phase, so later writes are skipped. In normal
    // mode the writes are 0x5555←AAh, 0x2AAA←55h, 0x5555←command; alternate mode uses 0xAAAA and
    // 0x5555 instead.
    return WriteMemory(first, 0xAA) && WriteMemory(second, 0x55) && WriteMemory(first, command);
}

} // namespace simtest
