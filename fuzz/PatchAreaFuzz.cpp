// The patch area readers, the conversion of the switches and the
// eligibility pass over arbitrary area bytes and an arbitrary drive record.
//
// Input: a drive record as INQUIRY fills it (vendor 9 bytes, product 17,
// revision 5, each with the byte its terminating NUL normally takes, then
// Present, Eligible, ImageIndex and UpToDate as left by an earlier pass:
// 1, 1, 2 and 2 bytes), then the area from its first byte; the rest of the
// area (key blocks and images) is zero.
//
// Beyond "no crash": every text stays within its width, every switch reads
// 0..9 and reaches the settings record, the pass writes only its three
// result fields, picks a group below min(HOW_MANY_BIN, 4), never calls a
// drive up to date unless N2OMESSAGE is 1, gives the same verdict when the
// bytes it has no business reading are changed, and a drive that carries
// exactly the image's revision counts as up to date.

#include "app/Eligibility.h"
#include "app/PatchLayout.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace patch;

// The area lives across runs; each run clears what the previous one wrote.
std::vector<std::uint8_t>& AreaBuffer() {
    static std::vector<std::uint8_t> area(AreaSize, 0);
    return area;
}

void CheckTexts(AreaView area) {
    for (const TextSlot slot : {PatchMarker, ProgramVersion, ContactText, WindowTitle, BuildDate, BuildTag,
                                ModelName, TableKeyword}) {
        const std::string text = ReadSlotText(area, slot);
        FUZZ_EXPECT(text.size() < slot.Size, "a slot's text fits its slot");
        FUZZ_EXPECT(text.find('\0') == std::string::npos, "a text ends at its NUL");
    }
    for (int n = -1; n <= MaxImages + 5; ++n) {
        FUZZ_EXPECT(NewFwText(area, n).size() <= NewFwWidth, "NEW_FW compares at most 4 characters");
        FUZZ_EXPECT(NewFwDisplayText(area, n).size() <= NewFwValueSize, "NEW_FW shows within its slot");
        const std::int32_t sum = NewFwSum(area, n);
        FUZZ_EXPECT(sum >= -4 * 128 && sum <= 4 * 127, "NEW_FW sum of four signed bytes");
        const bool used = n >= 1 && n <= MaxImages;
        if (!used) {
            FUZZ_EXPECT(BinStart(area, n) == 0 && BinSize(area, n) == 0 && sum == 0,
                        "an image number outside 1..4 reads as unused");
        }
        const KeyBlockView key = KeyBlock(area, n);
        FUZZ_EXPECT(key.data() == area.data() + KeyBlockOffset(used ? n : 1), "key block n at its place");
    }
    for (int group = -1; group <= GroupCount; ++group) {
        for (int entry = -1; entry <= EntriesPerGroup; ++entry) {
            const EligibilityEntry e = ReadEligibilityEntry(area, group, entry);
            FUZZ_EXPECT(e.RevFrom.size() <= RevFromField.Width && e.RevTo.size() <= RevToField.Width &&
                            e.Vendor.size() <= VendorField.Width && e.Product.size() <= ProductField.Width,
                        "entry fields within their widths");
        }
    }
}

void CheckSettings(AreaView area, const PatchSettingsRecord& settings) {
    for (const auto& slot : SwitchSlots) {
        const std::int32_t value = SwitchValue(area, slot);
        FUZZ_EXPECT(value >= 0 && value <= 9, "a switch is one digit");
    }
    FUZZ_EXPECT(settings.Language == SwitchValue(area, Switch::Language), "LANGUAGE converted");
    FUZZ_EXPECT(settings.HowManyBin == SwitchValue(area, Switch::HowManyBin), "HOW_MANY_BIN converted");
    FUZZ_EXPECT(settings.N2oMessage == SwitchValue(area, Switch::N2oMessage), "N2OMESSAGE converted");
    FUZZ_EXPECT(settings.UseZrzFlash == SwitchValue(area, Switch::UseZrzFlash), "USE_ZRZFLASH converted");
    FUZZ_EXPECT(settings.VisualStyle == SwitchValue(area, Switch::VisualStyle), "VISUAL_STYLE converted");
    FUZZ_EXPECT(settings.ImageData == area.data() + ImageAreaOffset, "image data at the image area");
    FUZZ_EXPECT(settings.ImageStart == 0 && settings.ImageSize == 0, "no image chosen at start-up");
}

bool SameRecord(const DriveRecord& a, const DriveRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The verdict's fields put back as they were, for comparing everything else.
DriveRecord WithoutVerdict(DriveRecord judged, const DriveRecord& before) {
    judged.Eligible = before.Eligible;
    judged.ImageIndex = before.ImageIndex;
    judged.UpToDate = before.UpToDate;
    return judged;
}

void CheckVerdict(AreaView area, const PatchSettingsRecord& settings, const DriveRecord& before) {
    DriveRecord record = before;
    JudgeDrive(area, settings, record);
    FUZZ_EXPECT(SameRecord(WithoutVerdict(record, before), before), "the pass writes only its verdict");
    FUZZ_EXPECT(record.Eligible <= 1, "Eligible is a flag");
    if (before.Present == 0) {
        FUZZ_EXPECT(record.Eligible == 0, "an empty entry is never eligible");
        return;
    }
    const int groups = std::min<int>(settings.HowManyBin, GroupCount);
    if (record.Eligible == 0) {
        return;
    }
    FUZZ_EXPECT(record.ImageIndex < groups, "the image comes from a group the table holds");
    FUZZ_EXPECT(record.UpToDate <= 1, "UpToDate is a flag");
    if (settings.N2oMessage != 1) {
        FUZZ_EXPECT(record.UpToDate == 0, "no up-to-date notice without N2OMESSAGE");
    }

    // The first accepting group wins: counting only up to it changes nothing.
    PatchSettingsRecord fewer = settings;
    fewer.HowManyBin = static_cast<std::uint16_t>(record.ImageIndex + 1);
    DriveRecord again = before;
    JudgeDrive(area, fewer, again);
    FUZZ_EXPECT(SameRecord(again, record), "groups after the accepting one are not consulted");
}

// The pass reads the groups it counts and NEW_FW, nothing else: the texts,
// the groups beyond the count, the switches, the image entries, the key
// blocks and the images may be anything.
void CheckLocality(AreaView area, const PatchSettingsRecord& settings, const DriveRecord& before) {
    DriveRecord expected = before;
    JudgeDrive(area, settings, expected);

    static std::vector<std::uint8_t> other(AreaSize);
    std::copy(area.begin(), area.begin() + std::ptrdiff_t(ImageAreaOffset + 64), other.begin());
    const auto scramble = [](std::uint8_t* from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            from[i] = static_cast<std::uint8_t>(~from[i] ^ (i * 37));
        }
    };
    scramble(other.data(), EligibilityTableOffset);
    const int groups = std::min<int>(settings.HowManyBin, GroupCount);
    scramble(other.data() + EntryOffset(groups, 0), GroupSize * std::size_t(GroupCount - groups));
    // The switches reach the pass through the settings record only.
    scramble(other.data() + SwitchSlots[0].Offset, NewFwBase - SwitchSlots[0].Offset);
    scramble(other.data() + ImageBlockAreaOffset, ImageBlockAreaSize + 64);
    DriveRecord record = before;
    JudgeDrive(AreaView(other.data(), AreaSize), settings, record);
    FUZZ_EXPECT(SameRecord(record, expected), "the verdict depends only on the counted groups and NEW_FW");
}

void CheckSameRevision(const DriveRecord& record) {
    const std::string revision = RecordField(record.Revision, 4);
    FUZZ_EXPECT(UpToDateFlag(revision, revision, 1) == 1, "the image's own revision is up to date");
    FUZZ_EXPECT(UpToDateFlag(revision, revision, 0) == 0, "no notice without N2OMESSAGE");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::ByteReader in(data, size);
    DriveRecord record;
    std::memset(&record, 0, sizeof record);
    const auto fill = [&in](auto& field) {
        const auto bytes = in.Take(sizeof field);
        std::memcpy(field, bytes.data(), bytes.size());
    };
    fill(record.VendorId);
    fill(record.ProductId);
    fill(record.Revision);
    record.Present = in.U8();
    record.Eligible = in.U8();
    record.ImageIndex = in.U16();
    record.UpToDate = in.U16();

    std::vector<std::uint8_t>& buffer = AreaBuffer();
    static std::size_t previous = 0;
    std::fill_n(buffer.begin(), previous, std::uint8_t{0});
    const auto areaBytes = in.Take(AreaSize);
    std::copy(areaBytes.begin(), areaBytes.end(), buffer.begin());
    previous = areaBytes.size();
    const AreaView area(buffer.data(), AreaSize);

    CheckTexts(area);
    PatchSettingsRecord settings;
    ConvertSwitches(area, settings);
    CheckSettings(area, settings);
    CheckVerdict(area, settings, record);
    CheckLocality(area, settings, record);
    CheckSameRevision(record);
    return 0;
}
