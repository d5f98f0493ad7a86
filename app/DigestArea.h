#pragma once

// The digest section linked into this executable (DigestArea.S).

#include "app/DigestLayout.h"

static_assert(patch::DigestSectionSize == 192);

extern "C" const unsigned char VarnexDigestOrigin[patch::DigestSectionSize];

namespace patch {

inline DigestView LinkedDigests() {
    return DigestView(VarnexDigestOrigin, DigestSectionSize);
}

} // namespace patch
