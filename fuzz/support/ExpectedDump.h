#pragma once

// What `varnex-pack --dump` must show for an area that `profile` was
// written into, worked out from the profile alone: the texts (those the
// profile leaves out as `base` held them), the handshake mark, every switch
// with HOW_MANY_BIN the number of images, and per image its NEW_FW, its
// place in the image area (back to back from 0), the drives it accepts as
// INQUIRY reports them (blank-padded) and the SHA-256 of its file.

#include "tools/pack/PackProfile.h"

#include <nlohmann/json.hpp>

namespace fuzzing {

struct BaseTexts {
    std::string Version;
    std::string Contact;
    std::string Date;
    std::string Tag;
};

nlohmann::json ExpectedDump(const pack::PackProfile& profile, const BaseTexts& base);

} // namespace fuzzing
