/*
 * Simulates a JEDEC flash chip's command state machine over a byte array. Read and Write first
 * call CatchUp to settle timed events, which may close a page load and start its programming, or
 * end the busy time. Read then returns status, identification codes or array data. Write feeds the
 * byte to the open page load, the armed program, or the unlock sequence. TakeCommandCycle tracks
 * the AAh and 55h unlock cycles, and TakeCommand acts on the third cycle. Operations change the
 * array at once and keep the chip busy until BusyUntilNs. The configured faults alter programmed
 * bytes, certain reads, the toggle bit and the erase time.
 */
#include "sim/ide/JedecFlashChip.h"

#include "sim/ide/IdeTiming.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace sim::ide {
namespace {

// Busy-until value for an erase that never ends.
constexpr std::uint64_t Forever = std::numeric_limits<std::uint64_t>::max();

std::string Hex6(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", address);
    return text;
}

} // namespace

// The addressing scheme is fixed at construction, and the array starts erased at the part's size.
JedecFlashChip::JedecFlashChip(const FlashPart& part, const FlashChipFaults& faults, CommandLog log)
    : ThisPart(part), Faults(faults),
      AlternateAddressing(part.ByteModeAddressing || faults.AlternateAddressingOnly), Log(std::move(log)),
      Array(part.SizeBytes(), 0xFF) {}

void JedecFlashChip::Load(std::span<const std::uint8_t> image) {
    // The fill comes first so bytes past a short image read FFh; an image longer than the chip is
    // cut off.
    std::fill(Array.begin(), Array.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), Array.size()), Array.begin());
    // Loaded contents do not count as a change, and Reset drops any command in progress.
    Modified = false;
    Reset();
}

void JedecFlashChip::Reset() {
    Cycle = Unlock::None;
    Identification = false;
    ProgramArmed = false;
    EraseArmed = false;
    Loading = false;
    BusyUntilNs = 0;
    ToggleBit = false;
}

// A page load ends when no byte has come for the page-load time; an
// operation ends when its time is up.
void JedecFlashChip::CatchUp(std::uint64_t nowNs) {
    // The page write starts when the load timed out, not at nowNs. With the last byte at 1,000,000
    // ns and a read at 1,500,000 ns, programming starts at 1,200,000 and lasts until 6,200,000.
    // The busy check below runs second, so a load that ended long ago also finishes its
    // programming within the same call.
    if (Loading && nowNs >= LastLoadNs + timing::PageLoadNs) {
        PageWrite(LastLoadNs + timing::PageLoadNs);
    }
    if (BusyUntilNs != 0 && nowNs >= BusyUntilNs) {
        BusyUntilNs = 0;
    }
}

bool JedecFlashChip::Operating(std::uint64_t nowNs) const {
    return BusyUntilNs != 0 && nowNs < BusyUntilNs;
}

std::uint8_t JedecFlashChip::Read(std::uint32_t address, std::uint64_t nowNs) {
    CatchUp(nowNs);
    // Addresses wrap at the chip's size: on a 0x20000-byte chip, 0x41234 reads cell 0x01234.
    const std::uint32_t at = address % Size();
    if (Loading || Operating(nowNs)) {
        return StatusRead();
    }
    if (Identification) {
        return IdentificationCode(at);
    }
    // Only after the flaky cell's first program are wrong reads owed. Each read returns bit 0
    // flipped and counts the debt down, and then the true value returns.
    if (FlakyReadsOwed > 0 && Faults.FlakyByte && *Faults.FlakyByte % Size() == at) {
        --FlakyReadsOwed;
        return static_cast<std::uint8_t>(Array[at] ^ 0x01);
    }
    return Array[at];
}

std::uint8_t JedecFlashChip::StatusRead() {
    // DQ7 comes from DataPolling and DQ6 from the toggle bit; every other bit reads 0.
    const std::uint8_t status = static_cast<std::uint8_t>(DataPolling | (ToggleBit ? 0x40 : 0x00));
    // With the stuck fault, DQ6 stays the same from one read to the next, so a poller waiting for
    // it to stop toggling finishes at once.
    if (!Faults.ToggleBitStuck) {
        ToggleBit = !ToggleBit;
    }
    return status;
}

// A byte-mode part keeps its codes in 16-bit words: the maker's in word 0,
// the device's in word 1, high bytes zero.
std::uint8_t JedecFlashChip::IdentificationCode(std::uint32_t address) const {
    // In byte mode, address & 3 of 0 gives the maker code and 2 the device code. Otherwise even
    // addresses give the maker code and odd ones the device code, repeating over the whole array.
    if (AlternateAddressing) {
        switch (address & 3) {
        case 0:
            return ThisPart.Maker;
        case 2:
            return ThisPart.Device;
        default:
            return 0x00;
        }
    }
    return (address & 1) == 0 ? ThisPart.Maker : ThisPart.Device;
}

bool JedecFlashChip::IsFirstUnlockAddress(std::uint32_t address) const {
    // Only the low 15 bits count, or 16 in alternate addressing, so 0x15555 matches the first
    // unlock address of a normal part.
    return AlternateAddressing ? (address & 0xFFFF) == 0xAAAA : (address & 0x7FFF) == 0x5555;
}

bool JedecFlashChip::IsSecondUnlockAddress(std::uint32_t address) const {
    return AlternateAddressing ? (address & 0xFFFF) == 0x5555 : (address & 0x7FFF) == 0x2AAA;
}

void JedecFlashChip::Write(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs) {
    CatchUp(nowNs);
    const std::uint32_t at = address % Size();
    // CatchUp has already run, so an operation that has just ended no longer blocks this write.
    if (Operating(nowNs)) {
        return; // the chip takes nothing while it programs or erases
    }
    // While a page is loading, every write is page data, command bytes included, until the load
    // times out.
    if (Loading) {
        LoadPageByte(at, data, nowNs);
        return;
    }
    if (ProgramArmed) {
        // The write after A0h is data, whatever its address and value.
        ProgramArmed = false;
        if (ThisPart.Kind == ProgramKind::ByteProgram) {
            ByteProgram(at, data, nowNs);
        } else {
            LoadPageByte(at, data, nowNs);
        }
        return;
    }
    TakeCommandCycle(at, data, nowNs);
}

void JedecFlashChip::TakeCommandCycle(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs) {
    switch (Cycle) {
    case Unlock::None:
        // Writing AAh to the first unlock address starts a sequence and leaves an armed erase
        // standing, since that erase still needs its own unlock. F0h anywhere leaves
        // identification mode.
        if (IsFirstUnlockAddress(address) && data == 0xAA) {
            Cycle = Unlock::First;
        } else if (data == 0xF0) {
            if (Identification) {
                Log(nowNs, "software ID exit");
            }
            Identification = false;
            EraseArmed = false;
        } else {
            EraseArmed = false; // a stray write cancels an armed erase
        }
        return;
    case Unlock::First:
        // The second cycle must be 55h at the second unlock address. Anything else restarts the
        // sequence and disarms an erase.
        Cycle = IsSecondUnlockAddress(address) && data == 0x55 ? Unlock::Second : Unlock::None;
        if (Cycle == Unlock::None) {
            EraseArmed = false;
        }
        return;
    case Unlock::Second:
        // The cycle is reset before the command runs, so the next write starts a new sequence.
        Cycle = Unlock::None;
        TakeCommand(address, data, nowNs);
        return;
    }
}

void JedecFlashChip::TakeCommand(std::uint32_t address, std::uint8_t command, std::uint64_t nowNs) {
    // The command after an armed erase either completes it or disarms it: 10h counts only at the
    // first unlock address, while 30h erases the sector of whatever address it is written to.
    if (EraseArmed) {
        EraseArmed = false;
        if (command == 0x10 && IsFirstUnlockAddress(address)) {
            ChipErase(nowNs);
        } else if (command == 0x30) {
            SectorErase(address, nowNs);
        }
        return;
    }
    // Every command other than the erase confirmation must go to the first unlock address, or it
    // is ignored.
    if (!IsFirstUnlockAddress(address)) {
        return;
    }
    switch (command) {
    case 0x90:
        Identification = true;
        Log(nowNs, "software ID entry");
        return;
    case 0xF0:
        Identification = false;
        Log(nowNs, "software ID exit");
        return;
    case 0xA0:
        ProgramArmed = true;
        return;
    case 0x80:
        EraseArmed = true;
        return;
    // An unknown command changes nothing, so identification mode, if on, stays on.
    default:
        return;
    }
}

// The byte a program cycle leaves in the cell: the data, except in a cell
// declared faulty, which programs with its lowest bit inverted.
std::uint8_t JedecFlashChip::AsProgrammed(std::uint32_t address, std::uint8_t data) const {
    // The faulty cell is matched modulo the chip size and programs with bit 0 inverted.
    return Faults.BadByte && *Faults.BadByte % Size() == address ? static_cast<std::uint8_t>(data ^ 0x01)
                                                                 : data;
}

void JedecFlashChip::Programmed(std::uint32_t address) {
    // Only the first program of the flaky cell sets the debt; later programs leave the count
    // alone.
    if (!FlakyProgrammed && Faults.FlakyByte && *Faults.FlakyByte % Size() == address) {
        FlakyProgrammed = true;
        FlakyReadsOwed = Faults.FlakyReads;
    }
}

void JedecFlashChip::ByteProgram(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs) {
    // The AND can only clear bits: a cell holding F0h programmed with 3Ch ends up 30h.
    Array[address] &= AsProgrammed(address, data);
    Programmed(address);
    Modified = true;
    char what[48];
    std::snprintf(what, sizeof what, "byte program %s <- %02X", Hex6(address).c_str(), data);
    Log(nowNs, what);
    StartOperation(nowNs, timing::ByteProgramNs, data);
}

void JedecFlashChip::LoadPageByte(std::uint32_t address, std::uint8_t data, std::uint64_t nowNs) {
    if (!Loading) {
        Loading = true;
        // The page base is aligned to 128 bytes: a first byte at 0x1234 opens the page at 0x1200.
        PageBase = address - address % PageSize;
        // Slots are cleared so only bytes actually loaded are programmed.
        PageBuffer.fill(std::nullopt);
    }
    // A byte of another page still keeps the load open, but is not taken.
    if (address - address % PageSize == PageBase) {
        PageBuffer[address % PageSize] = data;
        // DQ7 follows only bytes that were taken into the page.
        LastLoaded = data;
    }
    // Any write, even one that is dropped, restarts the page-load timeout.
    LastLoadNs = nowNs;
    DataPolling = static_cast<std::uint8_t>(~LastLoaded & 0x80);
}

void JedecFlashChip::PageWrite(std::uint64_t startNs) {
    Loading = false;
    std::uint32_t loaded = 0;
    for (std::uint32_t i = 0; i < PageSize; ++i) {
        const std::uint32_t address = PageBase + i;
        // The whole page is rewritten, not ANDed. Loaded bytes are stored as given (apart from the
        // faulty cell), and unloaded ones become FFh.
        Array[address] = PageBuffer[i] ? AsProgrammed(address, *PageBuffer[i]) : 0xFF;
        if (PageBuffer[i]) {
            Programmed(address);
        }
        loaded += PageBuffer[i] ? 1 : 0;
    }
    Modified = true;
    char what[64];
    std::snprintf(what, sizeof what, "page write %s..%s, %u bytes loaded", Hex6(PageBase).c_str(),
                  Hex6(PageBase + PageSize - 1).c_str(), loaded);
    Log(startNs, what);
    // Programming time counts from startNs, and DQ7 comes from the last byte taken.
    StartOperation(startNs, timing::PageProgramNs, LastLoaded);
}

void JedecFlashChip::ChipErase(std::uint64_t nowNs) {
    std::fill(Array.begin(), Array.end(), 0xFF);
    Modified = true;
    Log(nowNs, "chip erase");
    StartOperation(nowNs, Faults.EraseNeverEnds ? Forever : timing::ChipEraseNs, 0xFF);
}

void JedecFlashChip::SectorErase(std::uint32_t address, std::uint64_t nowNs) {
    // The sector size is clamped to the chip size. A 4096-byte sector erase at 0x1234 clears
    // 0x1000 to 0x1FFF.
    const std::uint32_t sectorSize = std::min(ThisPart.SectorSize, Size());
    const std::uint32_t base = address - address % sectorSize;
    std::fill_n(Array.begin() + base, sectorSize, 0xFF);
    Modified = true;
    Log(nowNs, "sector erase " + Hex6(base) + ".." + Hex6(base + sectorSize - 1));
    StartOperation(nowNs, Faults.EraseNeverEnds ? Forever : timing::SectorEraseNs, 0xFF);
}

void JedecFlashChip::StartOperation(std::uint64_t nowNs, std::uint64_t lengthNs,
                                    std::uint8_t programmedByte) {
    // Forever is stored as is, because adding it to nowNs would wrap around.
    BusyUntilNs = lengthNs == Forever ? Forever : nowNs + lengthNs;
    DataPolling = static_cast<std::uint8_t>(~programmedByte & 0x80);
}

} // namespace sim::ide
