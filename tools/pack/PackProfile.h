#pragma once

// What one packaged utility holds, before it is written into a patch area:
// the header texts, the switches and up to four firmware images with the
// drives each one accepts.

#include "app/PatchLayout.h"
#include "sim/fileio/SafeFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

// One accepted (vendor, product, revision range). Vendor and product are
// given as INQUIRY reports them without the trailing blanks (the writer pads
// them); an empty field accepts anything, an empty revision is no bound.
struct AcceptedDrive {
    std::string Vendor;
    std::string Product;
    std::string RevFrom;
    std::string RevTo;
};

struct ProfileImage {
    std::string Source;      // where the image came from, for messages
    fileio::FileId SourceId; // the file it was read from, if any
    std::vector<std::uint8_t> Data;
    std::string NewFw;
    bool AnyDrive = false;
    std::vector<AcceptedDrive> Accepted;
};

struct PackProfile {
    std::string Title;
    std::string Model;
    // Texts left out keep what the generic executable holds.
    std::optional<std::string> Version;
    std::optional<std::string> Contact;
    std::optional<std::string> Date;
    std::optional<std::string> Tag;
    bool Handshake = false;
    // Indexed like patch::SwitchSlots; the HOW_MANY_BIN row is not used, the
    // writer sets it from the number of images.
    std::array<int, patch::SwitchCount> Switches{};
    std::vector<ProfileImage> Images;
};

} // namespace pack
