// The flash step: the chip identified from the table, erased when its kind
// needs it, written in 128-byte blocks each verified byte by byte; or, in
// the read-back mode, the whole chip dumped into a file.

#include "zrz/ZrzDriver.h"

#include "zrz/FlashChipTable.h"
#include "zrz/RetryPolicy.h"

#include <cstring>

namespace {

constexpr std::uint8_t ResultReadFailed = 8;
constexpr std::uint8_t ResultWriteFailed = 9;
constexpr std::uint8_t ResultEraseFailed = 10;
constexpr std::uint8_t ResultVerifyFailed = 11;
constexpr std::uint8_t ResultUnknownChip = 13;
constexpr std::uint8_t ResultPreserveBeyondChip = 17;

constexpr std::uint32_t BlockSize = 128;
constexpr std::uint32_t SectorSize = 256;
constexpr std::uint32_t ChunkSize = 0x8000;
// A block is written and verified up to this many times.
constexpr int BlockAttempts = 6;

// Chips whose erase, with the alternate unlock addresses, must first wait
// for the drive to show an idle data bit.
bool EraseWaitsFirst(const FlashChip& chip) {
    return (chip.Maker == 0x20 && chip.Device == 0xEF) || (chip.Maker == 0x04 && chip.Device == 0x5B);
}

std::uint32_t ChipBytes(std::uint8_t row) {
    return std::uint32_t{FlashChipTable[row].SizeKiB} * 1024;
}

} // namespace

std::uint8_t* ZrzDriver::ImageAt(std::uint32_t chunk, std::uint32_t offset) const {
    // Chunk i starts at Data + i x 32 KiB, so chunks past the 32 listed
    // continue the same image.
    return Chunks[0] + std::size_t{chunk} * ChunkSize + offset;
}

void ZrzDriver::LoadTheUnit() {
    // Exhausted: the procedure goes on all the same.
    zrz::Retried(zrz::LoadUnitPolicy, [this] { return LoadUnit(); });
}

bool ZrzDriver::IdentifyFlash() {
    AltAddressingUsed = false;
    zrz::FlashIdRequest request{};
    for (;;) {
        zrz::FlashIdRequest reply{};
        if (!zrz::Retried(zrz::IdentifyFlashPolicy, [&] {
                reply = request;
                return IdentifyFlashChip(reply);
            })) {
            return false;
        }
        ChipIndex =
            FindFlashChip(static_cast<std::uint8_t>(reply.Maker), static_cast<std::uint8_t>(reply.Device));
        ChipType = static_cast<std::uint8_t>(FlashChipTable[ChipIndex].Type);
        if (ChipIndex != UnknownFlashChip) {
            return true;
        }
        if (AltAddressingUsed) {
            return false;
        }
        // Some parts answer only at the alternate unlock addresses; from
        // now on the loaded driver uses those for every flash command.
        AltAddressingUsed = true;
        request.Flag = 1;
    }
}

bool ZrzDriver::EraseFlash() {
    const FlashChip& chip = FlashChipTable[ChipIndex];
    if (chip.Type == FlashChipType::PageWrite) {
        return true; // each page write erases its page
    }
    zrz::FlashIdRequest request{};
    request.Flag = AltAddressingUsed && EraseWaitsFirst(chip) ? 1 : 0;
    return zrz::Retried(zrz::EraseChipPolicy, [&] { return EraseFlashChip(request); });
}

bool ZrzDriver::ReadFlashBlock(std::uint32_t address) {
    return zrz::Retried(zrz::ReadSectorPolicy, [&] { return ReadFlashSector(address); });
}

bool ZrzDriver::WriteFlashBlock(std::uint32_t address) {
    return zrz::Retried(zrz::WriteBlockPolicy, [&] {
        zrz::FlashBlock block{};
        block.StartAddress = address;
        std::memcpy(block.Data, ImageAt(ChunkIndex, ChunkOffset), BlockSize);
        return ChipType == static_cast<std::uint8_t>(FlashChipType::PageWrite) ? ProgramPage(block)
                                                                               : ProgramBytes(block);
    });
}

bool ZrzDriver::VerifyFlashBlock(std::uint32_t address) {
    const std::uint8_t* expected = ImageAt(ChunkIndex, ChunkOffset);
    const auto readByte = [&](std::uint32_t at, std::uint8_t& byte) {
        return zrz::Retried(zrz::ReadBytePolicy, [&] { return ReadFlashByte(at, byte); });
    };
    for (std::uint32_t i = 0; i < BlockSize; ++i) {
        std::uint8_t byte = 0;
        if (!readByte(address + i, byte)) {
            return false;
        }
        if (byte == expected[i]) {
            continue;
        }
        // A read may catch the chip still settling: a second look decides.
        if (!readByte(address + i, byte) || byte != expected[i]) {
            return false;
        }
    }
    return true;
}

// The chip's current bytes of the preserved range go into the image, so
// that programming writes them back unchanged.
bool ZrzDriver::PreserveRange() {
    const std::uint32_t end = PreserveStart + PreserveLength;
    for (std::uint32_t offset = PreserveStart; offset < end; offset += SectorSize) {
        if (!ReadFlashBlock(offset)) {
            return false;
        }
        for (std::uint32_t i = 0; i < SectorSize && offset + i < end; ++i) {
            const std::uint32_t p = offset + i;
            *ImageAt(p >> 15, p & 0x7FFF) = ReadBuffer[i];
        }
    }
    return true;
}

std::uint8_t ZrzDriver::ProgramFlash() {
    LoadTheUnit();
    if (!IdentifyFlash()) {
        return ResultUnknownChip;
    }
    if (PreserveFlag != 0) {
        if (std::uint64_t{PreserveStart} + PreserveLength > ChipBytes(ChipIndex)) {
            return ResultPreserveBeyondChip;
        }
        if (!PreserveRange()) {
            return ResultReadFailed;
        }
    }
    if (!EraseFlash()) {
        return ResultEraseFailed;
    }

    std::uint32_t address = 0;
    std::uint32_t written = 0;
    ChunkIndex = 0;
    ChunkOffset = 0;
    if (ProgressProc != nullptr) {
        ProgressProc(0);
    }
    Step("Updating ...");
    while (written < Length) {
        // Write and verify failures share the attempts: a block that does
        // not verify is written again.
        for (int attempt = 1;; ++attempt) {
            if (!WriteFlashBlock(address)) {
                if (attempt == BlockAttempts) {
                    return ResultWriteFailed;
                }
                continue;
            }
            if (VerifyFlashBlock(address)) {
                break;
            }
            if (attempt == BlockAttempts) {
                return ResultVerifyFailed;
            }
        }
        address += BlockSize;
        written += BlockSize;
        ChunkOffset = static_cast<std::uint16_t>(ChunkOffset + BlockSize);
        if (ChunkOffset == ChunkSize) {
            ChunkOffset = 0;
            ++ChunkIndex;
        }
        if (ProgressProc != nullptr) {
            ProgressProc(static_cast<int>(address * 100u / Length));
        }
    }
    return 0;
}

std::uint8_t ZrzDriver::DumpFlash() {
    LoadTheUnit();
    if (!IdentifyFlash()) {
        return ResultUnknownChip;
    }
    const HANDLE file = CreateFileA(DumpFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Nowhere to put what is read: reported as a read that failed.
        return ResultReadFailed;
    }
    Length = ChipBytes(ChipIndex);
    std::uint8_t result = 0;
    for (std::uint32_t offset = 0; offset < Length; offset += SectorSize) {
        if (!ReadFlashBlock(offset)) {
            result = ResultReadFailed; // the file keeps what was read so far
            break;
        }
        DWORD count = 0;
        WriteFile(file, ReadBuffer, SectorSize, &count, nullptr);
    }
    CloseHandle(file);
    return result;
}
