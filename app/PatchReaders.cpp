/*
 * Reads fields of the patch area in place. ReadText cuts out a text that ends at its first NUL,
 * bounded by a width and by the end of the area, and every other reader builds on it. DecimalValue
 * parses that text the C way with saturation, and SwitchValue passes it one byte, the last byte of
 * an entry. The image readers check n against 1..MaxImages and give zero or an empty text outside
 * that range, while KeyBlock falls back to image 1.
 */
#include "app/PatchReaders.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace patch {
namespace {

bool IsImageNumber(int n) {
    return n >= 1 && n <= MaxImages;
}

bool IsBlank(std::uint8_t c) {
    // Blanks are the space and the control characters tab through carriage return, the set that
    // isspace accepts in the C locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::string ReadText(AreaView area, std::size_t offset, std::size_t width) {
    const auto* begin = area.data() + offset;
    // The width is clipped to what remains of the area after offset. With offset 10 in a 12-byte
    // area and width 8, at most 2 bytes are read.
    const auto* end = begin + std::min(width, area.size() - std::min(offset, area.size()));
    // When no NUL lies in range, find returns end and the whole clipped width is kept.
    const auto* nul = std::find(begin, end, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(begin), std::size_t(nul - begin));
}

std::string ReadSlotText(AreaView area, TextSlot slot) {
    // One byte of the slot is left for its NUL, so a slot of Size 9 yields at most 8 characters.
    return ReadText(area, slot.Offset, slot.Size - 1);
}

std::int32_t DecimalValue(AreaView area, std::size_t offset, std::size_t width) {
    const std::string text = ReadText(area, offset, width);
    std::size_t i = 0;
    while (i < text.size() && IsBlank(static_cast<std::uint8_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Limit is 2147483648, the magnitude of INT32_MIN. Clamping every step to it keeps value * 10
    // far from int64 overflow, however many digits follow.
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), Limit);
    }
    // A negative result keeps the full magnitude, so "-9999999999" gives INT32_MIN. A positive one
    // is clipped one lower, so "9999999999" gives INT32_MAX. A text with no digits gives 0.
    value = negative ? -value : std::min(value, Limit - 1);
    return static_cast<std::int32_t>(value);
}

std::int32_t SwitchValue(AreaView area, const SwitchSlot& slot) {
    // The entry text ends at its NUL; its last character is the value. The
    // length is bounded by the slot so that a damaged entry without NUL still
    // reads its own last byte and not the next entry's.
    const std::string entry = ReadText(area, slot.Offset, slot.Size);
    // An entry whose first byte is NUL has no last character, so it reads as 0.
    if (entry.empty()) {
        return 0;
    }
    // Width 1 at the entry's last byte: '7' gives 7, while a letter or blank gives 0.
    return DecimalValue(area, slot.Offset + entry.size() - 1, 1);
}

std::int32_t SwitchValue(AreaView area, Switch id) {
    return SwitchValue(area, SlotOf(id));
}

std::int32_t BinStart(AreaView area, int n) {
    return IsImageNumber(n) ? DecimalValue(area, BinStartValueOffset(n), NumberDigits) : 0;
}

std::int32_t BinSize(AreaView area, int n) {
    return IsImageNumber(n) ? DecimalValue(area, BinSizeValueOffset(n), NumberDigits) : 0;
}

std::string NewFwText(AreaView area, int n) {
    return IsImageNumber(n) ? ReadText(area, NewFwValueOffset(n), NewFwWidth) : std::string();
}

std::string NewFwDisplayText(AreaView area, int n) {
    return IsImageNumber(n) ? ReadText(area, NewFwValueOffset(n), NewFwValueSize) : std::string();
}

std::int32_t NewFwSum(AreaView area, int n) {
    if (!IsImageNumber(n)) {
        return 0;
    }
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < NewFwWidth; ++i) {
        // All NewFwWidth bytes are summed, NULs included, each read as signed. 0xFF counts as -1,
        // and "1.0A" sums 49+46+48+65 = 208.
        sum += static_cast<std::int8_t>(area[NewFwValueOffset(n) + i]);
    }
    return sum;
}

EligibilityEntry ReadEligibilityEntry(AreaView area, int group, int entry) {
    // An out-of-range group or entry gives four empty texts, which IsEmptyEntryMarker rejects
    // because it needs "#FLS".
    if (group < 0 || group >= GroupCount || entry < 0 || entry >= EntriesPerGroup) {
        return {};
    }
    const std::size_t base = EntryOffset(group, entry);
    const auto field = [&](const EntryField& f) { return ReadText(area, base + f.Offset, f.Width); };
    return {field(RevFromField), field(RevToField), field(VendorField), field(ProductField)};
}

bool IsEmptyEntryMarker(const EligibilityEntry& entry) {
    const auto startsWithHash = [](const std::string& text) { return !text.empty() && text[0] == '#'; };
    return entry.RevFrom.starts_with("#FLS") && startsWithHash(entry.Vendor) && startsWithHash(entry.RevTo) &&
           startsWithHash(entry.Product);
}

std::uint8_t MarkerStarFlag(AreaView area) {
    return area[MarkerStarOffset] == MarkerStar ? 1 : 0;
}

KeyBlockView KeyBlock(AreaView area, int n) {
    // An unused image number gets block 0's place; its caller has no image to
    // restore with it anyway.
    const int block = IsImageNumber(n) ? n : 1;
    // subspan followed by first<KeyBlockSize> yields a fixed-size view starting at the block's
    // offset.
    return area.subspan(KeyBlockOffset(block)).first<KeyBlockSize>();
}

} // namespace patch
