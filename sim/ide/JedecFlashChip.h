#pragma once

// The flash chip on a drive's board, as its command cycles reach it through
// the drive's flash-access mode. It behaves as the JEDEC parts' datasheets
// describe:
//
// - Commands are written behind the unlock cycles AAh to 5555h, 55h to
//   2AAAh (a part in byte mode, or one declared to answer only so: AAh to
//   AAAAh, 55h to 5555h); the command byte goes to the first unlock address.
// - 90h enters the software identification mode: address 0 reads the maker
//   code, address 1 the device code (byte-mode parts: address 2). F0h behind
//   the unlock cycles, or a lone F0h write anywhere, leaves it.
// - A0h programs: a byte-program part takes the next write as one byte to
//   program; a page-write part loads the bytes of the next writes that fall
//   in the page of the first (128 bytes) and starts programming the page
//   once no byte has come for the page-load time. A page is erased and
//   programmed in one cycle, so bytes of the page that were not loaded read
//   FFh afterwards. Programming a byte-program part can only clear bits.
// - 80h arms an erase; behind a second unlock, 10h to the first unlock
//   address erases the chip, 30h to any address erases that address's sector.
// - While it loads a page, programs or erases, the chip answers every read
//   with its status: DQ7 the complement of bit 7 of the byte being
//   programmed (0 while erasing), DQ6 toggling from one read to the next.
//   It ignores writes meanwhile.
// - Any other write returns the chip to reading its array.
//
// Addresses wrap at the chip's size: the chip decodes only its own address
// lines. Times are the caller's virtual time in nanoseconds.

#include "sim/MachineConfig.h"
#include "sim/ide/FlashChipTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim::ide {

class JedecFlashChip {
public:
    // Told of every command the chip takes (identification, program, erase),
    // with the time the chip took it.
    using CommandLog = std::function<void(std::uint64_t nowNs, std::string_view what)>;

    JedecFlashChip(const FlashPart& part, const FlashChipFaults& faults, CommandLog log);

    // Fills the chip with `image` from address 0; the rest reads erased (FFh).
    void Load(std::span<const std::uint8_t> image);
    // What the array holds (pending or unfinished operations included).
    const std::vector<std::uint8_t>& Contents() const { return Array; }
    // The array changed since Load or the last MarkKept.
    bool Changed() const { return Modified; }
    void MarkKept() { Modified = false; }

    const FlashPart& Part() const { return ThisPart; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(Array.size()); }

    std::uint8_t Read(std::uint32_t address, std::uint64_t nowNs);
    void Write(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs);
    // RESET#: whatever the chip was doing ends, and it reads its array again.
    void Reset();

private:
    enum class Unlock {
        None,   // reading the array (or the identification codes)
        First,  // AAh taken
        Second, // 55h taken: the next write is a command
    };
    static constexpr std::uint32_t PageSize = 128;

    void CatchUp(std::uint64_t nowNs);
    bool Operating(std::uint64_t nowNs) const;
    std::uint8_t StatusRead();
    std::uint8_t IdentificationCode(std::uint32_t address) const;
    bool IsFirstUnlockAddress(std::uint32_t address) const;
    bool IsSecondUnlockAddress(std::uint32_t address) const;
    void TakeCommandCycle(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs);
    void TakeCommand(std::uint32_t address, std::uint8_t command, std::uint64_t nowNs);

    // Operations, named as the datasheets name them.
    void ByteProgram(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs);
    void LoadPageByte(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs);
    void PageWrite(std::uint64_t startNs);
    void ChipErase(std::uint64_t nowNs);
    void SectorErase(std::uint32_t address, std::uint64_t nowNs);
    void StartOperation(std::uint64_t nowNs, std::uint64_t lengthNs, std::uint8_t programmedByte);
    std::uint8_t AsProgrammed(std::uint32_t address, std::uint8_t data) const;
    // A program cycle reached `address`: the flaky cell, programmed for the
    // first time, owes its wrong reads.
    void Programmed(std::uint32_t address);

    FlashPart ThisPart;
    FlashChipFaults Faults;
    bool AlternateAddressing;
    CommandLog Log;
    std::vector<std::uint8_t> Array;
    bool Modified = false;
    bool FlakyProgrammed = false;     // the flaky cell has been programmed
    std::uint32_t FlakyReadsOwed = 0; // its next reads that come back wrong

    Unlock Cycle = Unlock::None;
    bool Identification = false;
    bool ProgramArmed = false;
    bool EraseArmed = false;

    // Page load (page-write parts).
    bool Loading = false;
    std::uint32_t PageBase = 0;
    std::array<std::optional<std::uint8_t>, PageSize> PageBuffer{};
    std::uint64_t LastLoadNs = 0;
    std::uint8_t LastLoaded = 0;

    // The internal operation in progress: until BusyUntilNs (0: none).
    std::uint64_t BusyUntilNs = 0;
    std::uint8_t DataPolling = 0; // DQ7 while busy
    bool ToggleBit = false;       // DQ6 of the next status read
};

} // namespace sim::ide
