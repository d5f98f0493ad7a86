#pragma once

// What a patch area holds, as JSON: the texts, the handshake mark, every
// switch as the program converts it, and per image (1..HOW_MANY_BIN) its
// NEW_FW, start, size, accepted drives and the SHA-256 of the restored image.
// The accepted drives use the profile's form ("any" or a list).

#include "app/PatchLayout.h"

#include <nlohmann/json.hpp>

namespace pack {

nlohmann::ordered_json DumpArea(patch::AreaView area);

} // namespace pack
