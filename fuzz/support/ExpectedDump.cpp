/*
 * Builds the JSON that the dump of a written area is expected to show, using only a profile and
 * fallback texts for the fields it leaves unset. Texts come first, then every switch slot, then
 * one entry per image with its start, size, accepted drives and digest.
 */
#include "fuzz/support/ExpectedDump.h"

#include "app/Sha256.h"

namespace fuzzing {
namespace {

using nlohmann::json;

// INQUIRY's blank padding; an empty field stays empty and accepts any drive.
std::string Padded(const std::string& text, std::size_t width) {
    if (text.empty()) {
        return text;
    }
    std::string padded = text;
    // resize both pads and cuts: "ABC" at width 8 becomes "ABC" and five blanks, and a
    // 20-character product at width 16 keeps its first 16.
    padded.resize(width, ' ');
    return padded;
}

json Accepted(const pack::ProfileImage& image) {
    if (image.AnyDrive) {
        // An image that accepts every drive shows the string "any" where other images show an
        // array.
        return "any";
    }
    json drives = json::array();
    for (const pack::AcceptedDrive& drive : image.Accepted) {
        drives.push_back({{"vendor", Padded(drive.Vendor, 8)},
                          {"product", Padded(drive.Product, 16)},
                          {"from", drive.RevFrom},
                          {"to", drive.RevTo}});
    }
    return drives;
}

} // namespace

json ExpectedDump(const pack::PackProfile& profile, const BaseTexts& base) {
    json dump;
    dump["marker"] = std::string("[Programmed by Vesk") + (profile.Handshake ? "*" : "]");
    dump["handshake"] = profile.Handshake;
    dump["version"] = profile.Version.value_or(base.Version);
    dump["contact"] = profile.Contact.value_or(base.Contact);
    dump["title"] = profile.Title;
    dump["date"] = profile.Date.value_or(base.Date);
    dump["tag"] = profile.Tag.value_or(base.Tag);
    dump["model"] = profile.Model;
    json switches = json::object();
    for (std::size_t i = 0; i < patch::SwitchCount; ++i) {
        const auto& slot = patch::SwitchSlots[i];
        switches[std::string(slot.Key)] =
            slot.Id == patch::Switch::HowManyBin ? int(profile.Images.size()) : profile.Switches[i];
    }
    dump["switches"] = switches;
    json images = json::array();
    std::size_t start = 0;
    for (const pack::ProfileImage& image : profile.Images) {
        images.push_back({{"new_fw", image.NewFw},
                          {"start", start},
                          {"size", image.Data.size()},
                          {"accept", Accepted(image)},
                          {"sha256", patch::Sha256Hex(image.Data)}});
        // Starts accumulate: image sizes 100 and 50 give starts 0 and 100.
        start += image.Data.size();
    }
    dump["images"] = images;
    return dump;
}

} // namespace fuzzing
