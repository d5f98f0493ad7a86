#pragma once

// Byte layout of the patch area: the block of initialised data that the
// packaging tool rewrites in a copy of the generic executable, followed by the
// key blocks and the firmware images. Every offset counts from the first byte
// of the marker text. The program reads these bytes in place at these fixed
// offsets and never searches for a key, so the numbers below are the contract
// between the program and varnex-pack.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace patch {

// A slot is the run of bytes reserved for one text: the text, a NUL, then NUL
// padding. A text may use at most Size - 1 bytes.
struct TextSlot {
    std::size_t Offset;
    std::size_t Size;
};

inline constexpr TextSlot PatchMarker{0, 21};
inline constexpr TextSlot ProgramVersion{21, 13};
inline constexpr TextSlot ContactText{34, 15};
inline constexpr TextSlot WindowTitle{49, 64};
inline constexpr TextSlot BuildDate{113, 12};
inline constexpr TextSlot BuildTag{125, 32};
inline constexpr TextSlot ModelName{157, 65};
inline constexpr TextSlot TableKeyword{222, 16};

// The marker's 20th character: '*' asks the worker for the post-download
// handshake; anything else leaves it out.
inline constexpr std::size_t MarkerStarOffset = 19;
inline constexpr char MarkerStar = '*';
inline constexpr std::string_view TableKeywordText = "FW_CONSTRAINTS=";

inline constexpr std::size_t EligibilityTableOffset = 238;
inline constexpr int GroupCount = 4;
inline constexpr int EntriesPerGroup = 8;
inline constexpr std::size_t EntrySize = 48;
inline constexpr std::size_t GroupSize = EntrySize * EntriesPerGroup;

constexpr std::size_t EntryOffset(int group, int entry) {
    return EligibilityTableOffset + GroupSize * std::size_t(group) + EntrySize * std::size_t(entry);
}

// One field of an eligibility entry: where it starts within the entry, how
// many characters are compared and how many bytes its slot has.
struct EntryField {
    std::size_t Offset;
    std::size_t Width;
    std::size_t Slot;
};

inline constexpr EntryField RevFromField{0, 4, 8};
inline constexpr EntryField RevToField{8, 4, 8};
inline constexpr EntryField VendorField{16, 8, 12};
inline constexpr EntryField ProductField{28, 16, 20};

enum class Switch {
    HiddenDrives,
    Language,
    N2oMessage,
    ChkDisc,
    BootCode,
    Reboot,
    AutoMode,
    CloseAp,
    Warning,
    NbWarning,
    UseZrzFlash,
    HowManyBin,
    VisualStyle,
};

// A switch entry is "KEY=d" and a NUL; the value is its last character.
struct SwitchSlot {
    Switch Id;
    std::string_view Key;
    std::size_t Offset;
    std::size_t Size;
};

// In layout order. The reserved slot between LANGUAGE and N2OMESSAGE is never
// read and never written by a packaging step.
inline constexpr SwitchSlot SwitchSlots[] = {
    {Switch::HiddenDrives, "HIDDEN_DRIVES", 1774, 16},
    {Switch::Language, "LANGUAGE", 1790, 11},
    {Switch::N2oMessage, "N2OMESSAGE", 1812, 13},
    {Switch::ChkDisc, "CHKDISC", 1825, 10},
    {Switch::BootCode, "BOOTCODE", 1835, 11},
    {Switch::Reboot, "REBOOT", 1846, 9},
    {Switch::AutoMode, "AUTOMODE", 1855, 11},
    {Switch::CloseAp, "CLOSEAP", 1866, 10},
    {Switch::Warning, "WARNING", 1876, 10},
    {Switch::NbWarning, "NBWARNING", 1886, 12},
    {Switch::UseZrzFlash, "USE_ZRZFLASH", 1898, 15},
    {Switch::HowManyBin, "HOW_MANY_BIN", 1913, 15},
    {Switch::VisualStyle, "VISUAL_STYLE", 1928, 15},
};
inline constexpr std::size_t SwitchCount = std::size(SwitchSlots);

inline constexpr TextSlot ReservedSlot{1801, 11};

constexpr const SwitchSlot& SlotOf(Switch id) {
    for (const auto& slot : SwitchSlots) {
        if (slot.Id == id) {
            return slot;
        }
    }
    return SwitchSlots[0]; // unreachable: every Switch has a row
}

inline constexpr int MaxImages = 4;

// Image n (1..4) entries: key text, '=', value, NUL (NEW_FWn: 4 more NULs).
inline constexpr std::size_t BinStartBase = 1943, BinStartSlot = 22, BinStartKeyLength = 11;
inline constexpr std::size_t BinSizeBase = 2031, BinSizeSlot = 21, BinSizeKeyLength = 10;
inline constexpr std::size_t NewFwBase = 2115, NewFwSlot = 16, NewFwKeyLength = 8;
inline constexpr std::size_t NumberDigits = 10;
inline constexpr std::size_t NewFwWidth = 4;
inline constexpr std::size_t NewFwValueSize = NewFwSlot - NewFwKeyLength;

constexpr std::size_t BinStartEntryOffset(int n) {
    return BinStartBase + BinStartSlot * std::size_t(n - 1);
}
constexpr std::size_t BinSizeEntryOffset(int n) {
    return BinSizeBase + BinSizeSlot * std::size_t(n - 1);
}
constexpr std::size_t NewFwEntryOffset(int n) {
    return NewFwBase + NewFwSlot * std::size_t(n - 1);
}
constexpr std::size_t BinStartValueOffset(int n) {
    return BinStartEntryOffset(n) + BinStartKeyLength;
}
constexpr std::size_t BinSizeValueOffset(int n) {
    return BinSizeEntryOffset(n) + BinSizeKeyLength;
}
constexpr std::size_t NewFwValueOffset(int n) {
    return NewFwEntryOffset(n) + NewFwKeyLength;
}

// The unused-image revision text.
inline constexpr std::string_view UnusedNewFw = "N/A ";

inline constexpr std::size_t PatchAreaSize = 2179;
inline constexpr std::size_t ImageBlockAreaOffset = 2179;
inline constexpr std::size_t KeyBlockSize = 1024;
inline constexpr std::size_t ImageBlockAreaSize = KeyBlockSize * MaxImages;
inline constexpr std::size_t ImageAreaOffset = 6275;
inline constexpr std::size_t ImageAreaSize = 2097152;
inline constexpr std::size_t AreaSize = ImageAreaOffset + ImageAreaSize;

constexpr std::size_t KeyBlockOffset(int n) {
    return ImageBlockAreaOffset + KeyBlockSize * std::size_t(n - 1);
}

// The whole area, from the marker to the end of the image area.
using AreaView = std::span<const std::uint8_t, AreaSize>;
using MutableAreaView = std::span<std::uint8_t, AreaSize>;
using KeyBlockView = std::span<const std::uint8_t, KeyBlockSize>;

// The layout checks itself: the slots tile the area without gaps.
namespace layout_check {
constexpr bool SwitchesTile() {
    std::size_t next = SwitchSlots[0].Offset;
    for (const auto& slot : SwitchSlots) {
        if (next == ReservedSlot.Offset) {
            next += ReservedSlot.Size;
        }
        if (slot.Offset != next || slot.Size != slot.Key.size() + 3) {
            return false;
        }
        next = slot.Offset + slot.Size;
    }
    return next == BinStartBase;
}
static_assert(ProgramVersion.Offset == PatchMarker.Offset + PatchMarker.Size);
static_assert(ContactText.Offset == ProgramVersion.Offset + ProgramVersion.Size);
static_assert(WindowTitle.Offset == ContactText.Offset + ContactText.Size);
static_assert(BuildDate.Offset == WindowTitle.Offset + WindowTitle.Size);
static_assert(BuildTag.Offset == BuildDate.Offset + BuildDate.Size);
static_assert(ModelName.Offset == BuildTag.Offset + BuildTag.Size);
static_assert(TableKeyword.Offset == ModelName.Offset + ModelName.Size);
static_assert(EligibilityTableOffset == TableKeyword.Offset + TableKeyword.Size);
static_assert(TableKeywordText.size() + 1 == TableKeyword.Size);
static_assert(RevToField.Offset == RevFromField.Offset + RevFromField.Slot);
static_assert(VendorField.Offset == RevToField.Offset + RevToField.Slot);
static_assert(ProductField.Offset == VendorField.Offset + VendorField.Slot);
static_assert(ProductField.Offset + ProductField.Slot == EntrySize);
static_assert(EntryOffset(GroupCount, 0) == SwitchSlots[0].Offset);
static_assert(SwitchesTile());
static_assert(BinStartSlot == BinStartKeyLength + NumberDigits + 1);
static_assert(BinSizeSlot == BinSizeKeyLength + NumberDigits + 1);
static_assert(NewFwSlot == NewFwKeyLength + 2 * NewFwWidth);
static_assert(BinStartEntryOffset(MaxImages + 1) == BinSizeBase);
static_assert(BinSizeEntryOffset(MaxImages + 1) == NewFwBase);
static_assert(NewFwEntryOffset(MaxImages + 1) == PatchAreaSize);
static_assert(ImageAreaOffset == ImageBlockAreaOffset + ImageBlockAreaSize);
} // namespace layout_check

} // namespace patch
