/*
 * Turns a patch area into ordered JSON for inspection: text slots, the marker flag, every switch,
 * and for each image its location, the drives it accepts and the SHA-256 of the image once
 * restored. The second DumpArea adds, for each image, the recorded digest and how it compares.
 */
#include "tools/pack/AreaDump.h"

#include "app/ImageDigest.h"
#include "app/ImageScrambler.h"
#include "app/PatchReaders.h"
#include "app/Sha256.h"

#include <algorithm>
#include <vector>

namespace pack {
namespace {

using namespace patch;
using nlohmann::ordered_json;

// If a group's first entry is the empty marker, the group accepts any drive. Otherwise the first
// entry is always listed, and later empty entries are dropped.
ordered_json DumpAccepted(AreaView area, int group) {
    if (IsEmptyEntryMarker(ReadEligibilityEntry(area, group, 0))) {
        return "any";
    }
    ordered_json drives = ordered_json::array();
    for (int entry = 0; entry < EntriesPerGroup; ++entry) {
        const EligibilityEntry e = ReadEligibilityEntry(area, group, entry);
        // A later unused entry never matches a drive; it is not listed.
        if (entry > 0 && IsEmptyEntryMarker(e)) {
            continue;
        }
        drives.push_back(
            {{"vendor", e.Vendor}, {"product", e.Product}, {"from", e.RevFrom}, {"to", e.RevTo}});
    }
    return drives;
}

// Image numbers start at 1, while eligibility groups start at 0, hence n - 1.
ordered_json DumpImage(AreaView area, int n) {
    const std::int32_t start = BinStart(area, n);
    const std::int32_t size = BinSize(area, n);
    ordered_json image = {{"new_fw", NewFwDisplayText(area, n)},
                          {"start", start},
                          {"size", size},
                          {"accept", DumpAccepted(area, n - 1)}};
    // Negatives are ruled out first, so the sum of two non-negative int32 values cannot wrap in
    // size_t. For example, start 0 with size ImageAreaSize passes, but one more byte fails.
    if (start < 0 || size < 0 || std::size_t(start) + std::size_t(size) > ImageAreaSize) {
        image["sha256"] = nullptr;
        image["problem"] = "image lies outside the image area";
        return image;
    }
    const auto stored = area.subspan(ImageAreaOffset + std::size_t(start), std::size_t(size));
    // Restoring works on a copy, so the area itself is left unchanged.
    std::vector<std::uint8_t> copy(stored.begin(), stored.end());
    const RestoreResult result = RestoreImage(copy, KeyBlock(area, n), NewFwSum(area, n));
    if (result != RestoreResult::Restored) {
        image["sha256"] = nullptr;
        image["problem"] = RestoreResultText(result);
        return image;
    }
    image["sha256"] = Sha256Hex(copy);
    return image;
}

const char* DigestVerdictText(DigestVerdict verdict) {
    switch (verdict) {
    case DigestVerdict::NotRecorded:
        return "not recorded";
    case DigestVerdict::Matches:
        return "matches";
    case DigestVerdict::Differs:
        return "differs";
    case DigestVerdict::NotRestorable:
        return "not restorable";
    }
    // Reached only for a value outside the listed enumerators.
    return "not recorded";
}

} // namespace

ordered_json DumpArea(AreaView area) {
    ordered_json dump;
    dump["marker"] = ReadSlotText(area, PatchMarker);
    dump["handshake"] = MarkerStarFlag(area) == 1;
    dump["version"] = ReadSlotText(area, ProgramVersion);
    dump["contact"] = ReadSlotText(area, ContactText);
    dump["title"] = ReadSlotText(area, WindowTitle);
    dump["date"] = ReadSlotText(area, BuildDate);
    dump["tag"] = ReadSlotText(area, BuildTag);
    dump["model"] = ReadSlotText(area, ModelName);
    ordered_json switches = ordered_json::object();
    for (const auto& slot : SwitchSlots) {
        switches[std::string(slot.Key)] = SwitchValue(area, slot);
    }
    dump["switches"] = switches;
    ordered_json images = ordered_json::array();
    // Clamped so a damaged HowManyBin can never ask for more than MaxImages images. A value of -3,
    // for example, gives an empty list.
    const int count = std::clamp(SwitchValue(area, Switch::HowManyBin), 0, MaxImages);
    for (int n = 1; n <= count; ++n) {
        images.push_back(DumpImage(area, n));
    }
    dump["images"] = images;
    return dump;
}

// Images are numbered 1, 2, … in the same order DumpArea listed them. recorded_sha256 is null when
// no digest was recorded.
ordered_json DumpArea(AreaView area, DigestView digests) {
    ordered_json dump = DumpArea(area);
    int n = 1;
    for (ordered_json& image : dump["images"]) {
        const DigestCheck check = CheckImageDigest(area, digests, n++);
        image["recorded_sha256"] = check.Recorded ? ordered_json(DigestHex(*check.Recorded)) : ordered_json();
        image["digest"] = DigestVerdictText(check.Verdict);
    }
    return dump;
}

} // namespace pack
