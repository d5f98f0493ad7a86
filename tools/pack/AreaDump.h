#pragma once

// What a patch area holds, as JSON: the texts, the handshake mark, every
// switch as the program converts it, and per image (1..HOW_MANY_BIN) its
// NEW_FW, start, size, accepted drives and the SHA-256 of the restored image.
// The accepted drives use the profile's form ("any" or a list).

#include "app/DigestLayout.h"
#include "app/PatchLayout.h"

#include <nlohmann/json.hpp>

namespace pack {

nlohmann::ordered_json DumpArea(patch::AreaView area);

// The same, and per image the digest recorded in `digests` ("recorded_sha256",
// null when none) and the verdict on the restored image ("digest": "matches",
// "differs", "not recorded" or "not restorable").
nlohmann::ordered_json DumpArea(patch::AreaView area, patch::DigestView digests);

} // namespace pack
