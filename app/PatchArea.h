#pragma once

// The patch area linked into this executable. Its bytes come from an
// assembler file that includes the build's generated area into the initialised
// data section, so the compiler never sees them and cannot fold a read into a
// constant: a packaged copy of the executable reads the packaged values.

#include "app/PatchLayout.h"

#include <span>

// PatchArea.S reserves the same number of bytes and fails to assemble when the
// generated area has any other size.
static_assert(patch::AreaSize == 2103427);

extern "C" const unsigned char VarnexPatchOrigin[patch::AreaSize];

namespace patch {

inline AreaView LinkedArea() {
    return AreaView(VarnexPatchOrigin, AreaSize);
}

inline std::span<const std::uint8_t, PatchAreaSize> PatchArea() {
    return LinkedArea().subspan<0, PatchAreaSize>();
}

inline std::span<const std::uint8_t, ImageBlockAreaSize> ImageBlockArea() {
    return LinkedArea().subspan<ImageBlockAreaOffset, ImageBlockAreaSize>();
}

inline std::span<const std::uint8_t, ImageAreaSize> ImageArea() {
    return LinkedArea().subspan<ImageAreaOffset, ImageAreaSize>();
}

} // namespace patch
