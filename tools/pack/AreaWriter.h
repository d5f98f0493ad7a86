#pragma once

// Writes a profile into a patch area, the packaging steps in order: header
// texts and the handshake mark, the eligibility groups, the switch digits,
// then per image NEW_FWn, BIN_STARTn, BIN_SIZEn, its key block and its stored
// (scrambled) bytes, and last HOW_MANY_BIN. Nothing else is written: the
// reserved slot and the key texts stay as they are.

#include "app/PatchLayout.h"
#include "tools/pack/PackProfile.h"

#include <cstdint>
#include <vector>

namespace pack {

// A fresh area with the marker, keyword and key texts in place, every entry
// unused, no images and every switch 0. The shipped area is this plus the
// shipped profile.
std::vector<std::uint8_t> MakeBaseArea();

// Throws PackError naming the first problem: a text longer than its slot (in
// bytes), a switch that is not one digit, no image or more than four, an
// image under 1,024 bytes, an image that the pass-through route cannot send
// whole (not a multiple of 2,048 bytes while USE_ZRZFLASH is 0), a NEW_FW or
// revision that is not 4 printable ASCII characters, a vendor or product
// longer than INQUIRY's field or not printable ASCII, an accepted field that
// begins with the unused-entry mark '#', a revision range whose start lies
// above its end, more than 8 accepted drives, images that together do not
// fit the image area, or a text that holds the marker (MarkerPrefix), which
// would make the packed copy's area impossible to find again.
void ValidateProfile(const PackProfile& profile);

// Validates, then writes. Refuses a profile whose stored images would put
// the marker into the area a second time. On a refusal the area is
// unchanged.
void WriteProfile(patch::MutableAreaView area, const PackProfile& profile);

} // namespace pack
