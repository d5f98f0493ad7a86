#pragma once

// Readers of the patch area. Each takes the area as a view and reads one field
// at its fixed offset, the way the program reads its own area in place. Image
// numbers n outside 1..4 read as an unused image (zero, empty), because a
// damaged HOW_MANY_BIN can ask for up to nine images and the readers must not
// wander outside the area.

#include "app/PatchLayout.h"

#include <cstdint>
#include <string>

namespace patch {

// A text of at most `width` characters, ending early at its first NUL.
std::string ReadText(AreaView area, std::size_t offset, std::size_t width);

// The slot's text up to its NUL (at most Size - 1 characters).
std::string ReadSlotText(AreaView area, TextSlot slot);

// The C library's decimal conversion (leading blanks, optional sign, digits
// up to the first non-digit) applied to at most `width` characters. Values
// beyond the 32-bit range saturate instead of overflowing.
std::int32_t DecimalValue(AreaView area, std::size_t offset, std::size_t width);

// A switch's value: the decimal value of the last character of its entry
// text, so '0'..'9' give 0..9 and anything else gives 0.
std::int32_t SwitchValue(AreaView area, const SwitchSlot& slot);
std::int32_t SwitchValue(AreaView area, Switch id);

std::int32_t BinStart(AreaView area, int n);
std::int32_t BinSize(AreaView area, int n);

// NEW_FWn as the eligibility pass compares it: at most 4 characters.
std::string NewFwText(AreaView area, int n);
// NEW_FWn as the window shows it: the text up to its NUL.
std::string NewFwDisplayText(AreaView area, int n);
// The sum of the four value bytes of NEW_FWn, each a signed 8-bit number.
std::int32_t NewFwSum(AreaView area, int n);

struct EligibilityEntry {
    std::string RevFrom; // at most 4 characters
    std::string RevTo;   // at most 4 characters
    std::string Vendor;  // at most 8 characters, trailing blanks kept
    std::string Product; // at most 16 characters, trailing blanks kept
};

EligibilityEntry ReadEligibilityEntry(AreaView area, int group, int entry);

// The unused-entry marker as the eligibility pass tests it on a group's first
// entry: RevFrom begins "#FLS" and RevTo, Vendor and Product begin with '#'.
bool IsEmptyEntryMarker(const EligibilityEntry& entry);

// 1 when the marker's 20th character is '*', else 0.
std::uint8_t MarkerStarFlag(AreaView area);

// Key block n-1 of the image block area (n = 1..4).
KeyBlockView KeyBlock(AreaView area, int n);

} // namespace patch
