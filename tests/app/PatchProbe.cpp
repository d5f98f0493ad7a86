// varnex-patch-probe: a small program that links the patch area the way the
// utility does, converts its switches into PatchSettings at start-up and
// prints what it reads, as JSON. Packaging a copy of it and running the copy
// shows whether the program sees the packaged bytes or values the compiler
// folded in from the generic build.

#include "app/ImageScrambler.h"
#include "app/PatchArea.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <iostream>
#include <vector>

namespace {

using nlohmann::ordered_json;

// Copies image n out of the image data, restores the copy with that image's key block and NEW_FW
// sum, and returns its SHA-256 as hex, or a short reason text when the range or the restore fails;
// the linked bytes stay as stored.
std::string RestoredSha256(patch::AreaView area, int n, const PatchSettingsRecord& settings) {
    const std::int32_t start = patch::BinStart(area, n);
    const std::int32_t size = patch::BinSize(area, n);
    // Start and size come from editable text, so negative or oversized ranges become a text
    // result; the sum is taken in size_t only after the sign checks, so it cannot wrap.
    if (start < 0 || size < 0 || std::size_t(start) + std::size_t(size) > patch::ImageAreaSize) {
        return "outside the image area";
    }
    std::vector<std::uint8_t> copy(settings.ImageData + start, settings.ImageData + start + size);
    if (patch::RestoreImage(copy, patch::KeyBlock(area, n), patch::NewFwSum(area, n)) !=
        patch::RestoreResult::Restored) {
        return "not restorable";
    }
    return QCryptographicHash::hash(
               QByteArrayView(reinterpret_cast<const char*>(copy.data()), qsizetype(copy.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// One JSON array per entry of the zero-based group, in RevFrom, RevTo, Vendor, Product order.
ordered_json Entries(patch::AreaView area, int group) {
    ordered_json entries = ordered_json::array();
    for (int e = 0; e < patch::EntriesPerGroup; ++e) {
        const auto entry = patch::ReadEligibilityEntry(area, group, e);
        entries.push_back({entry.RevFrom, entry.RevTo, entry.Vendor, entry.Product});
    }
    return entries;
}

} // namespace

int main() {
    const patch::AreaView area = patch::LinkedArea();
    // Must run before PatchSettings is read, because it fills the record from the area's switches.
    ConvertSwitches(area, PatchSettings);
    const PatchSettingsRecord& s = PatchSettings;

    ordered_json out;
    out["settings"] = {
        {"Language", s.Language},
        {"ChkDisc", s.ChkDisc},
        {"N2oMessage", s.N2oMessage},
        {"BootCode", s.BootCode},
        {"Warning", s.Warning},
        {"Reboot", s.Reboot},
        {"AutoMode", s.AutoMode},
        {"CloseAp", s.CloseAp},
        {"HowManyBin", s.HowManyBin},
        {"VisualStyle", s.VisualStyle},
        {"HiddenDrives", s.HiddenDrives},
        {"UseZrzFlash", s.UseZrzFlash},
        {"ImageDataOffset", s.ImageData - area.data()},
        {"ImageSize", s.ImageSize},
        {"ImageStart", s.ImageStart},
    };
    out["title"] = patch::ReadSlotText(area, patch::WindowTitle);
    out["model"] = patch::ReadSlotText(area, patch::ModelName);
    out["marker_star"] = patch::MarkerStarFlag(area);
    ordered_json images = ordered_json::array();
    // HOW_MANY_BIN is one digit and may exceed MaxImages, so the count is clamped; image numbers
    // start at 1 while groups start at 0.
    for (int n = 1; n <= std::min<int>(s.HowManyBin, patch::MaxImages); ++n) {
        images.push_back({{"start", patch::BinStart(area, n)},
                          {"size", patch::BinSize(area, n)},
                          {"new_fw", patch::NewFwText(area, n)},
                          {"new_fw_display", patch::NewFwDisplayText(area, n)},
                          {"new_fw_sum", patch::NewFwSum(area, n)},
                          {"entries", Entries(area, n - 1)},
                          {"sha256", RestoredSha256(area, n, s)}});
    }
    out["images"] = images;
    // Area texts may hold bytes that are not valid UTF-8, such as high bytes in NEW_FW; the
    // replace handler substitutes them instead of letting dump throw.
    std::cout << out.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
    return 0;
}
