/*
 * Builds the fixed profile the generic executable is made with. It sets fixed text fields, takes
 * switch values from a table keyed by switch id, and adds one generated sample image together with
 * the drive identities and revision ranges it accepts.
 */
#include "tools/mkarea/ShippedProfile.h"

#include "firmware/SampleFirmware.h"

namespace mkarea {
namespace {

constexpr std::size_t ShippedImageSize = 1048576;

struct ShippedSwitch {
    patch::Switch Id;
    int Value;
};

// Listed by switch id, not by slot order; ShippedProfile places each value at the slot carrying
// that id.
constexpr ShippedSwitch ShippedSwitches[] = {
    {patch::Switch::HiddenDrives, 0}, {patch::Switch::Language, 0},    {patch::Switch::N2oMessage, 1},
    {patch::Switch::ChkDisc, 1},      {patch::Switch::BootCode, 0},    {patch::Switch::Reboot, 1},
    {patch::Switch::AutoMode, 0},     {patch::Switch::CloseAp, 0},     {patch::Switch::Warning, 1},
    {patch::Switch::NbWarning, 0},    {patch::Switch::UseZrzFlash, 0}, {patch::Switch::VisualStyle, 0},
};

} // namespace

pack::PackProfile ShippedProfile() {
    pack::PackProfile profile;
    profile.Version = "v2.1.6";
    profile.Contact = "02-5550-0100";
    profile.Title = "Flash Program for TAVO DVD RW PZK-356C";
    profile.Date = "2004/09/14";
    profile.Tag = "00-0A-E4-35-6C-02";
    profile.Model = "TAVO DVD RW PZK-356C";
    profile.Handshake = false;
    // For each slot, the table is searched for its id. A slot whose id is not listed keeps the
    // profile's default value, and if an id appeared twice the later value would win.
    for (std::size_t i = 0; i < patch::SwitchCount; ++i) {
        for (const auto& s : ShippedSwitches) {
            if (s.Id == patch::SwitchSlots[i].Id) {
                profile.Switches[i] = s.Value;
            }
        }
    }
    pack::ProfileImage image;
    image.Source = "shipped sample image";
    // The image's identity carries the same revision as NewFw and is ShippedImageSize bytes long.
    image.Data = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, ShippedImageSize);
    image.NewFw = "RI02";
    // Each entry is vendor, product, and a first and last revision. The second entry's range holds
    // a single revision.
    image.Accepted = {
        {"TAVO", "DVD RW PZK-356C", "BY00", "BYZZ"},
        {"TAVO", "DVD RW PZK-356C", "0Y07", "0Y07"},
    };
    profile.Images.push_back(std::move(image));
    return profile;
}

} // namespace mkarea
