// The area linked into the generic build holds the shipped contents, byte for
// byte where the packaging tool and other builds depend on it.

#include "app/ImageScrambler.h"
#include "app/PatchArea.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "firmware/SampleFirmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

using namespace patch;

namespace {

// The raw bytes at an offset, including the terminating NUL of `text`.
bool HoldsAt(std::size_t offset, std::string_view text) {
    const AreaView area = LinkedArea();
    // Checks the bytes and then the NUL right after them, so a longer text at the same offset
    // fails.
    return std::memcmp(area.data() + offset, text.data(), text.size()) == 0 &&
           area[offset + text.size()] == 0;
}

} // namespace

TEST(ShippedArea, TextsAndEntriesSitAtTheirOffsets) {
    struct Case {
        std::size_t Offset;
        std::string_view Text;
    };
    // Entries are NUL-terminated texts at fixed offsets. BIN_START repeats every 22 bytes,
    // BIN_SIZE every 21 and NEW_FW every 16, so image n's entry lies at the first offset plus (n -
    // 1) strides.
    const Case cases[] = {
        {0, "[Programmed by Vesk]"},
        {21, "v2.1.6"},
        {49, "Flash Program for TAVO DVD RW PZK-356C"},
        {113, "2004/09/14"},
        {157, "TAVO DVD RW PZK-356C"},
        {222, "FW_CONSTRAINTS="},
        {1774, "HIDDEN_DRIVES=0"},
        {1790, "LANGUAGE=0"},
        {1812, "N2OMESSAGE=1"},
        {1825, "CHKDISC=1"},
        {1835, "BOOTCODE=0"},
        {1846, "REBOOT=1"},
        {1855, "AUTOMODE=0"},
        {1866, "CLOSEAP=0"},
        {1876, "WARNING=1"},
        {1886, "NBWARNING=0"},
        {1898, "USE_ZRZFLASH=0"},
        {1913, "HOW_MANY_BIN=1"},
        {1928, "VISUAL_STYLE=0"},
        {1943, "BIN_START1=0000000000"},
        {1943 + 22 * 3, "BIN_START4=0000000000"},
        {2031, "BIN_SIZE1=0001048576"},
        {2031 + 21, "BIN_SIZE2=0000000000"},
        {2115, "NEW_FW1=RI02"},
        {2115 + 16, "NEW_FW2=N/A "},
        {2115 + 16 * 3, "NEW_FW4=N/A "},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(HoldsAt(c.Offset, c.Text)) << c.Text << " at " << c.Offset;
    }
    // The reserved slot must hold only zeros.
    const auto reserved = LinkedArea().subspan(ReservedSlot.Offset, ReservedSlot.Size);
    EXPECT_TRUE(std::all_of(reserved.begin(), reserved.end(), [](std::uint8_t b) { return b == 0; }));
}

// Group 0 holds two real drive ranges in entries 0 and 1. Every other entry holds a marker
// numbered by 1-based group and entry, such as "#FLSH13" for group 0, entry 2, with "#" in its
// vendor field.
TEST(ShippedArea, TableAcceptsTheTwoShippedRangesAndMarksEveryOtherEntryEmpty) {
    const AreaView area = LinkedArea();
    const EligibilityEntry first = ReadEligibilityEntry(area, 0, 0);
    EXPECT_EQ(first.RevFrom, "BY00");
    EXPECT_EQ(first.RevTo, "BYZZ");
    EXPECT_EQ(first.Vendor, "TAVO    ");
    EXPECT_EQ(first.Product, "DVD RW PZK-356C ");
    const EligibilityEntry second = ReadEligibilityEntry(area, 0, 1);
    EXPECT_EQ(second.RevFrom, "0Y07");
    EXPECT_EQ(second.RevTo, "0Y07");
    EXPECT_EQ(second.Vendor, "TAVO    ");
    EXPECT_EQ(second.Product, "DVD RW PZK-356C ");
    EXPECT_FALSE(IsEmptyEntryMarker(first));

    for (int g = 0; g < GroupCount; ++g) {
        for (int e = (g == 0 ? 2 : 0); e < EntriesPerGroup; ++e) {
            const std::string marker = "#FLSH" + std::to_string(g + 1) + std::to_string(e + 1);
            EXPECT_TRUE(HoldsAt(EntryOffset(g, e), marker)) << marker;
            EXPECT_TRUE(HoldsAt(EntryOffset(g, e) + VendorField.Offset, "#")) << marker;
            EXPECT_TRUE(IsEmptyEntryMarker(ReadEligibilityEntry(area, g, e))) << marker;
        }
    }
}

TEST(ShippedArea, SettingsAreTheShippedSwitches) {
    PatchSettingsRecord s;
    // Preset to nonzero values, so the expectations below show that ConvertSwitches resets
    // ImageSize and ImageStart to 0.
    s.ImageSize = 77;
    s.ImageStart = 5;
    ConvertSwitches(LinkedArea(), s);
    EXPECT_EQ(s.HiddenDrives, 0);
    EXPECT_EQ(s.Language, 0);
    EXPECT_EQ(s.N2oMessage, 1);
    EXPECT_EQ(s.ChkDisc, 1);
    EXPECT_EQ(s.BootCode, 0);
    EXPECT_EQ(s.Reboot, 1);
    EXPECT_EQ(s.AutoMode, 0);
    EXPECT_EQ(s.CloseAp, 0);
    EXPECT_EQ(s.Warning, 1);
    EXPECT_EQ(s.UseZrzFlash, 0);
    EXPECT_EQ(s.HowManyBin, 1);
    EXPECT_EQ(s.VisualStyle, 0);
    EXPECT_EQ(s.ImageData, ImageArea().data());
    EXPECT_EQ(s.ImageSize, 0);
    EXPECT_EQ(s.ImageStart, 0);
    EXPECT_EQ(MarkerStarFlag(LinkedArea()), 0);
}

// Image 1 covers the first 1048576 bytes of the image area and is stored scrambled. Restoring it
// with its key block and the sum of "RI02" must give the sample image for that drive and revision,
// and every byte after it must be zero.
TEST(ShippedArea, ImageOneRestoresToTheRI02SampleImageAndTheRestIsZero) {
    const AreaView area = LinkedArea();
    ASSERT_EQ(BinStart(area, 1), 0);
    ASSERT_EQ(BinSize(area, 1), 1048576);
    EXPECT_EQ(NewFwText(area, 1), "RI02");
    // An unused image's display text keeps its trailing space.
    EXPECT_EQ(NewFwDisplayText(area, 2), "N/A ");

    const auto stored = ImageArea().first(1048576);
    std::vector<std::uint8_t> image(stored.begin(), stored.end());
    const auto expected = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 1048576);
    EXPECT_NE(image, expected) << "the image is stored scrambled";
    ASSERT_EQ(RestoreImage(image, KeyBlock(area, 1), NewFwSum(area, 1)), RestoreResult::Restored);
    EXPECT_EQ(image, expected);

    const auto rest = ImageArea().subspan(1048576);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }));
}
