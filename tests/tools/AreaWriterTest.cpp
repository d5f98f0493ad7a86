// Writing a profile into an area, read back through the program's readers.

#include "tools/pack/AreaWriter.h"
#include "app/ImageScrambler.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "firmware/SampleFirmware.h"
#include "tools/pack/PackError.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace patch;

namespace {

// An empty accepted list marks the image as accepting any drive. The revision is used as the
// image's source, its new firmware text, and the revision inside the sample data.
pack::ProfileImage Image(const char* revision, std::size_t size, std::vector<pack::AcceptedDrive> accepted) {
    pack::ProfileImage image;
    image.Source = revision;
    image.Data = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", revision}, size);
    image.NewFw = revision;
    image.AnyDrive = accepted.empty();
    image.Accepted = std::move(accepted);
    return image;
}

// Image 1 is 64 KiB and accepts one drive range plus an entry with all fields blank. Image 2 is
// 128 KiB and has no list. Handshake reads back as MarkerStarFlag 1 below, and as 0 once cleared.
pack::PackProfile TwoImageProfile() {
    pack::PackProfile profile;
    profile.Title = "Flash Program for TAVO DVD RW PZK-356C";
    profile.Model = "TAVO DVD RW PZK-356C";
    profile.Handshake = true;
    profile.Images.push_back(
        Image("RI03", 65536, {{"TAVO", "DVD RW PZK-356C", "BY00", "RI02"}, {"", "", "", ""}}));
    profile.Images.push_back(Image("0Y08", 131072, {}));
    return profile;
}

struct Area {
    // Each Area starts from the base area, so a test sees only what WriteProfile changes. Both
    // views span AreaSize.
    std::vector<std::uint8_t> Bytes = pack::MakeBaseArea();
    MutableAreaView Mutable() { return MutableAreaView(Bytes.data(), AreaSize); }
    AreaView View() const { return AreaView(Bytes.data(), AreaSize); }
};

std::vector<std::uint8_t> Restored(AreaView area, int n) {
    // Images are numbered from 1 here. The stored bytes start at ImageAreaOffset plus BinStart and
    // are restored with that image's key block and new-firmware sum.
    const auto stored =
        area.subspan(ImageAreaOffset + std::size_t(BinStart(area, n)), std::size_t(BinSize(area, n)));
    std::vector<std::uint8_t> image(stored.begin(), stored.end());
    EXPECT_EQ(RestoreImage(image, KeyBlock(area, n), NewFwSum(area, n)), RestoreResult::Restored);
    return image;
}

} // namespace

TEST(AreaWriter, ImagesLieBackToBackAndRestoreToTheirFiles) {
    Area area;
    const auto profile = TwoImageProfile();
    pack::WriteProfile(area.Mutable(), profile);
    EXPECT_EQ(SwitchValue(area.View(), Switch::HowManyBin), 2);
    // Image 2 starts where image 1 ends: 0 + 65536.
    EXPECT_EQ(BinStart(area.View(), 1), 0);
    EXPECT_EQ(BinSize(area.View(), 1), 65536);
    EXPECT_EQ(BinStart(area.View(), 2), 65536);
    EXPECT_EQ(BinSize(area.View(), 2), 131072);
    EXPECT_EQ(NewFwDisplayText(area.View(), 2), "0Y08");
    EXPECT_EQ(Restored(area.View(), 1), profile.Images[0].Data);
    EXPECT_EQ(Restored(area.View(), 2), profile.Images[1].Data);
    // Slots with no image read "N/A " and have size 0.
    for (int n : {3, 4}) {
        EXPECT_EQ(NewFwDisplayText(area.View(), n), "N/A ");
        EXPECT_EQ(BinSize(area.View(), n), 0);
    }
    EXPECT_EQ(MarkerStarFlag(area.View()), 1);
}

TEST(AreaWriter, AcceptedDrivesArePaddedAndAnyDriveIsTheEmptyMarker) {
    Area area;
    pack::WriteProfile(area.Mutable(), TwoImageProfile());
    const auto first = ReadEligibilityEntry(area.View(), 0, 0);
    // The vendor is padded with spaces to 8 characters and the product to 16. Eligibility entries
    // index images from 0, unlike BinStart.
    EXPECT_EQ(first.Vendor, "TAVO    ");
    EXPECT_EQ(first.Product, "DVD RW PZK-356C ");
    EXPECT_EQ(first.RevFrom, "BY00");
    EXPECT_EQ(first.RevTo, "RI02");
    const auto open = ReadEligibilityEntry(area.View(), 0, 1);
    // The all-blank accepted entry is stored as an entry of its own, distinct from the empty
    // marker that ends the list at index 2.
    EXPECT_TRUE(open.Vendor.empty() && open.Product.empty() && open.RevFrom.empty() && open.RevTo.empty());
    EXPECT_TRUE(IsEmptyEntryMarker(ReadEligibilityEntry(area.View(), 0, 2)));
    EXPECT_TRUE(IsEmptyEntryMarker(ReadEligibilityEntry(area.View(), 1, 0))) << "image 2 accepts any drive";
    EXPECT_EQ(ReadText(area.View(), EntryOffset(1, 7), 8), "#FLSH28");
}

TEST(AreaWriter, SwitchesTextsAndNothingElse) {
    Area area;
    // Bytes a packaging step must leave alone.
    std::fill_n(area.Bytes.begin() + std::ptrdiff_t(ReservedSlot.Offset), ReservedSlot.Size, 0xAA);
    const std::string shippedVersion = "v9.9.9";
    std::copy(shippedVersion.begin(), shippedVersion.end(), area.Bytes.begin() + ProgramVersion.Offset);
    auto profile = TwoImageProfile();
    profile.Switches.fill(0);
    profile.Switches[1] = 2; // LANGUAGE
    profile.Switches[6] = 1; // AUTOMODE
    profile.Date = "2024/01/31";
    pack::WriteProfile(area.Mutable(), profile);

    PatchSettingsRecord s;
    ConvertSwitches(area.View(), s);
    EXPECT_EQ(s.Language, 2);
    EXPECT_EQ(s.AutoMode, 1);
    // All switches were zeroed above, yet HowManyBin reads 2: it comes from the number of images,
    // not from Switches.
    EXPECT_EQ(s.HowManyBin, 2);
    EXPECT_EQ(ReadSlotText(area.View(), WindowTitle), profile.Title);
    EXPECT_EQ(ReadSlotText(area.View(), BuildDate), "2024/01/31");
    EXPECT_EQ(ReadSlotText(area.View(), ProgramVersion), shippedVersion) << "left out of the profile";
    EXPECT_TRUE(std::all_of(area.Bytes.begin() + std::ptrdiff_t(ReservedSlot.Offset),
                            area.Bytes.begin() + std::ptrdiff_t(ReservedSlot.Offset + ReservedSlot.Size),
                            [](std::uint8_t b) { return b == 0xAA; }));
    // The switch slot holds the text "LANGUAGE=2", read here as 16 bytes.
    EXPECT_EQ(ReadText(area.View(), SlotOf(Switch::Language).Offset, 16), "LANGUAGE=2");
}

TEST(AreaWriter, RepackingWithFewerImagesLeavesNothingOfTheOldOnes) {
    Area area;
    pack::WriteProfile(area.Mutable(), TwoImageProfile());
    auto profile = TwoImageProfile();
    profile.Handshake = false;
    profile.Images.pop_back();
    // The second write goes over the first one. Slot 2's text, eligibility list, key block and
    // every byte after image 1 must be cleared, or the old image 2 would remain.
    pack::WriteProfile(area.Mutable(), profile);
    EXPECT_EQ(SwitchValue(area.View(), Switch::HowManyBin), 1);
    EXPECT_EQ(MarkerStarFlag(area.View()), 0);
    EXPECT_EQ(NewFwDisplayText(area.View(), 2), "N/A ");
    EXPECT_TRUE(IsEmptyEntryMarker(ReadEligibilityEntry(area.View(), 1, 0)));
    const auto key2 = KeyBlock(area.View(), 2);
    EXPECT_TRUE(std::all_of(key2.begin(), key2.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(area.Bytes.begin() + std::ptrdiff_t(ImageAreaOffset + 65536), area.Bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(AreaWriter, SameProfileGivesTheSameBytes) {
    Area a, b;
    pack::WriteProfile(a.Mutable(), TwoImageProfile());
    pack::WriteProfile(b.Mutable(), TwoImageProfile());
    // Two separate writes of equal profiles must give identical areas, including all padding and
    // cleared bytes.
    EXPECT_EQ(a.Bytes, b.Bytes);
}

TEST(AreaWriter, RefusalLeavesTheAreaUnchanged) {
    Area area;
    const auto before = area.Bytes;
    auto profile = TwoImageProfile();
    profile.Images[1].Data.resize(ImageAreaSize); // 64 KiB + 2 MiB do not fit
    // The size is checked before anything is written, so the refusal leaves the area byte for byte
    // as before.
    EXPECT_THROW(pack::WriteProfile(area.Mutable(), profile), pack::PackError);
    EXPECT_EQ(area.Bytes, before);
}

// The finder takes the marker's only occurrence for the start of the area;
// a packed area that held it again could never be dumped or repacked.
TEST(AreaWriter, RefusesToPutTheMarkerIntoTheAreaASecondTime) {
    const std::string marker = "[Programmed by Vesk";
    struct Case {
        const char* Name;
        // Each case changes one part of the profile. The refusal message must name that part, and
        // the area must stay unchanged.
        void (*Change)(pack::PackProfile&, const std::string&);
        const char* Expected; // part of the message
    };
    const Case cases[] = {
        {"in the title", [](auto& p, const auto& m) { p.Title = m + "] copy"; },
         "title holds the patch marker"},
        {"in the tag", [](auto& p, const auto& m) { p.Tag = m; }, "tag holds the patch marker"},
        // 64 KiB images change one byte in every 64-byte slice, at most 31
        // bytes into it: bytes 40 to 58 of a slice are stored as they are.
        {"in an image",
         [](auto& p, const auto& m) {
             // The offset 64 * 100 + 40 = 6440 is byte 40 of slice 100. The 19-character marker
             // then ends at byte 58 of that slice.
             std::copy(m.begin(), m.end(), p.Images[0].Data.begin() + 64 * 100 + 40);
         },
         "stored bytes of image 1"},
    };
    for (const auto& c : cases) {
        Area area;
        const auto before = area.Bytes;
        auto profile = TwoImageProfile();
        c.Change(profile, marker);
        // Only PackError is caught. Any other exception escapes, and gtest reports the test as
        // failed.
        try {
            pack::WriteProfile(area.Mutable(), profile);
            ADD_FAILURE() << c.Name << ": accepted";
        } catch (const pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos)
                << c.Name << ": " << e.what();
        }
        EXPECT_EQ(area.Bytes, before) << c.Name;
    }
}

TEST(AreaWriter, ImagesFillingTheWholeAreaExactlyAreAccepted) {
    Area area;
    auto profile = TwoImageProfile();
    // Image 2 is sized to ImageAreaSize − 65536 and filled with 0x5A, so the two images end
    // exactly at the end of the image area. This is the boundary that the refusal test goes one
    // past.
    profile.Images[1].Data.resize(ImageAreaSize - profile.Images[0].Data.size(), 0x5A);
    pack::WriteProfile(area.Mutable(), profile);
    EXPECT_EQ(Restored(area.View(), 2), profile.Images[1].Data);
}
