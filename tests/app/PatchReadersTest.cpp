// How the program reads switches, image entries, table entries and the
// marker from an area, on copies of the shipped area with single fields
// changed the way a packaging step or a damaged file would change them.

#include "app/PatchReaders.h"
#include "app/PatchArea.h"
#include "app/PatchSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

using namespace patch;

namespace {

// A writable copy of the linked area, so each test changes fields without touching the shipped
// bytes; every instance starts from the same contents.
class AreaCopy {
public:
    AreaCopy() : bytes_(LinkedArea().begin(), LinkedArea().end()) {}
    AreaView View() const { return AreaView(bytes_.data(), AreaSize); }
    // Writes raw bytes and adds no terminating NUL, so a case must carry its own NULs.
    void Put(std::size_t offset, std::string_view text) {
        std::memcpy(bytes_.data() + offset, text.data(), text.size());
    }
    std::uint8_t& operator[](std::size_t offset) { return bytes_[offset]; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The byte just before a slot's final byte; writing a digit there sets that switch, as the test
// below relies on.
std::size_t LastCharacter(Switch id) {
    return SlotOf(id).Offset + SlotOf(id).Size - 2;
}

// Compares every field of the record except ImageData.
bool SameSettings(const PatchSettingsRecord& a, const PatchSettingsRecord& b) {
    return a.Language == b.Language && a.ChkDisc == b.ChkDisc && a.N2oMessage == b.N2oMessage &&
           a.BootCode == b.BootCode && a.Warning == b.Warning && a.Reboot == b.Reboot &&
           a.AutoMode == b.AutoMode && a.CloseAp == b.CloseAp && a.HowManyBin == b.HowManyBin &&
           a.VisualStyle == b.VisualStyle && a.HiddenDrives == b.HiddenDrives &&
           a.UseZrzFlash == b.UseZrzFlash && a.ImageSize == b.ImageSize && a.ImageStart == b.ImageStart;
}

} // namespace

// The value is the last character before the entry's NUL, taken as a decimal digit; any other
// character gives 0 and the text before it is never checked. SwitchValue and ConvertSwitches must
// agree on each case.
TEST(SwitchReading, LastCharacterOfTheEntryGivesItsDecimalValue) {
    struct Case {
        const char* Name;
        std::string_view Entry; // written over the LANGUAGE slot
        std::int32_t Expected;
    };
    // For example, "LANG=7" followed by NULs ends at '7' and gives 7, while "LANGUAGE=34" ends at
    // '4' and gives 4, not 34, because only one character counts.
    const Case cases[] = {
        {"digit 2 is Japanese", std::string_view("LANGUAGE=2\0", 11), 2},
        {"digit 9", std::string_view("LANGUAGE=9\0", 11), 9},
        {"a letter counts as 0", std::string_view("LANGUAGE=J\0", 11), 0},
        {"a blank counts as 0", std::string_view("LANGUAGE= \0", 11), 0},
        {"a sign counts as 0", std::string_view("LANGUAGE=-\0", 11), 0},
        {"the key is never compared", std::string_view("XXXXXXXX=1\0", 11), 1},
        {"a shorter entry takes its own last character", std::string_view("LANG=7\0\0\0\0\0", 11), 7},
        {"an empty entry is 0", std::string_view("\0ANGUAGE=5\0", 11), 0},
        {"an entry without NUL reads no further than its slot", "LANGUAGE=34", 4},
    };
    for (const auto& c : cases) {
        AreaCopy area;
        area.Put(SlotOf(Switch::Language).Offset, c.Entry);
        EXPECT_EQ(SwitchValue(area.View(), Switch::Language), c.Expected) << c.Name;
        PatchSettingsRecord settings;
        ConvertSwitches(area.View(), settings);
        EXPECT_EQ(settings.Language, c.Expected) << c.Name;
    }
}

TEST(SwitchReading, EverySwitchLandsInItsOwnField) {
    // A distinct digit per switch shows a mixed-up slot or field.
    AreaCopy area;
    const std::pair<Switch, char> digits[] = {
        {Switch::HiddenDrives, '1'}, {Switch::Language, '2'},   {Switch::N2oMessage, '3'},
        {Switch::ChkDisc, '4'},      {Switch::BootCode, '5'},   {Switch::Reboot, '6'},
        {Switch::AutoMode, '7'},     {Switch::CloseAp, '8'},    {Switch::Warning, '9'},
        {Switch::UseZrzFlash, '2'},  {Switch::HowManyBin, '3'}, {Switch::VisualStyle, '4'},
    };
    for (const auto& [id, digit] : digits) {
        // Only the digit is replaced, so keys and terminators stay as shipped.
        area[LastCharacter(id)] = static_cast<std::uint8_t>(digit);
    }
    PatchSettingsRecord s;
    ConvertSwitches(area.View(), s);
    EXPECT_EQ(s.HiddenDrives, 1);
    EXPECT_EQ(s.Language, 2);
    EXPECT_EQ(s.N2oMessage, 3);
    EXPECT_EQ(s.ChkDisc, 4);
    EXPECT_EQ(s.BootCode, 5);
    EXPECT_EQ(s.Reboot, 6);
    EXPECT_EQ(s.AutoMode, 7);
    EXPECT_EQ(s.CloseAp, 8);
    EXPECT_EQ(s.Warning, 9);
    EXPECT_EQ(s.UseZrzFlash, 2);
    EXPECT_EQ(s.HowManyBin, 3);
    EXPECT_EQ(s.VisualStyle, 4);
}

// A '*' at MarkerStarOffset sets the handshake flag and must leave the settings, the title, the
// image entries and each group's first entry as they read without it.
TEST(MarkerStar, StarAtOffset19ChangesOnlyTheHandshakeFlag) {
    AreaCopy plain;
    AreaCopy starred;
    starred[MarkerStarOffset] = '*';
    EXPECT_EQ(MarkerStarFlag(plain.View()), 0);
    EXPECT_EQ(MarkerStarFlag(starred.View()), 1);

    PatchSettingsRecord a, b;
    ConvertSwitches(plain.View(), a);
    ConvertSwitches(starred.View(), b);
    EXPECT_TRUE(SameSettings(a, b));
    EXPECT_EQ(ReadSlotText(plain.View(), WindowTitle), ReadSlotText(starred.View(), WindowTitle));
    for (int n = 1; n <= MaxImages; ++n) {
        EXPECT_EQ(BinStart(plain.View(), n), BinStart(starred.View(), n));
        EXPECT_EQ(BinSize(plain.View(), n), BinSize(starred.View(), n));
        EXPECT_EQ(NewFwSum(plain.View(), n), NewFwSum(starred.View(), n));
        const auto pa = ReadEligibilityEntry(plain.View(), n - 1, 0);
        const auto pb = ReadEligibilityEntry(starred.View(), n - 1, 0);
        // Joining the four fields compares the whole entry in one check.
        EXPECT_EQ(pa.RevFrom + pa.RevTo + pa.Vendor + pa.Product,
                  pb.RevFrom + pb.RevTo + pb.Vendor + pb.Product);
    }
    // Only '*' counts: ']' (the last byte of the 20-character text at offset 0), a letter and NUL
    // all read as 0.
    for (const char other : {']', 'x', '\0'}) {
        starred[MarkerStarOffset] = static_cast<std::uint8_t>(other);
        EXPECT_EQ(MarkerStarFlag(starred.View()), 0) << int(other);
    }
}

// The marker is RevFrom exactly "#FLS", with RevTo "#" and vendor and product that only need to
// start with '#'. The second case shows that characters after the leading hash are not compared.
TEST(EmptyEntryMarker, FirstEntryOfAGroupIsTestedByItsHashes) {
    struct Case {
        const char* Name;
        EligibilityEntry Entry;
        bool Empty;
    };
    const Case cases[] = {
        {"packaged marker", {"#FLS", "#", "#", "#"}, true},
        {"any group and entry number", {"#FLS", "#", "#xyz", "#abc"}, true},
        {"vendor not '#'", {"#FLS", "#", "TAVO    ", "#"}, false},
        {"RevTo not '#'", {"#FLS", "BYZZ", "#", "#"}, false},
        {"product empty", {"#FLS", "#", "#", ""}, false},
        {"RevFrom only #FL", {"#FL", "#", "#", "#"}, false},
        {"a real range", {"BY00", "BYZZ", "TAVO    ", "DVD RW PZK-356C "}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsEmptyEntryMarker(c.Entry), c.Empty) << c.Name;
    }
}

// Group one's first entry, overwritten with marker bytes, reads as the marker; "#FLSH11" is cut to
// "#FLS" by RevFrom's 4-byte width.
TEST(EmptyEntryMarker, GroupOneWithAnEmptyFirstEntryReadsAsTheMarker) {
    AreaCopy area;
    // What a packaging step writes for an image that accepts every drive.
    area.Put(EntryOffset(0, 0), std::string_view("#FLSH11\0#\0\0\0\0\0\0\0#\0", 19));
    area.Put(EntryOffset(0, 0) + ProductField.Offset, std::string_view("#\0", 2));
    const EligibilityEntry entry = ReadEligibilityEntry(area.View(), 0, 0);
    EXPECT_EQ(entry.RevFrom, "#FLS") << "read width of RevFrom is 4";
    EXPECT_TRUE(IsEmptyEntryMarker(entry));
    // The shipped first entry is a real drive range, not a marker.
    EXPECT_FALSE(IsEmptyEntryMarker(ReadEligibilityEntry(LinkedArea(), 0, 0)));
}

// BIN_START and BIN_SIZE values are 10-character decimal fields. Leading blanks are skipped,
// reading stops at the first non-digit, text with no digits gives 0, and values beyond INT32_MAX
// clamp to 2147483647.
TEST(ImageEntries, ValuesAreDecimalWithTheirWidths) {
    struct Case {
        const char* Name;
        std::string_view Digits;
        std::int32_t Expected;
    };
    const Case cases[] = {
        {"zero-padded", "0000131072", 131072},
        {"stops at the first non-digit", "00012x4567", 12},
        {"not a number", "ABCDEFGHIJ", 0},
        {"beyond 32 bits saturates", "9999999999", 2147483647},
        {"leading blanks skipped", "      4096", 4096},
    };
    for (const auto& c : cases) {
        AreaCopy area;
        area.Put(BinSizeValueOffset(3), c.Digits);
        area.Put(BinStartValueOffset(3), c.Digits);
        EXPECT_EQ(BinSize(area.View(), 3), c.Expected) << c.Name;
        EXPECT_EQ(BinStart(area.View(), 3), c.Expected) << c.Name;
        // Image 2's size must stay 0, so writes to image 3 do not spill into its neighbour.
        EXPECT_EQ(BinSize(area.View(), 2), 0) << c.Name << ": the neighbour is untouched";
    }
}

// NEW_FW is read as a 4-byte text, as a display text running to the NUL, and as a sum of signed
// bytes.
TEST(ImageEntries, NewFwIsReadThreeWays) {
    AreaCopy area;
    // High bytes count as negative in the sum.
    area.Put(NewFwValueOffset(2), std::string_view("\xC1"
                                                   "B1\x80"
                                                   "x\0\0\0",
                                                   8));
    EXPECT_EQ(NewFwText(area.View(), 2), "\xC1"
                                         "B1\x80");
    EXPECT_EQ(NewFwDisplayText(area.View(), 2), "\xC1"
                                                "B1\x80"
                                                "x");
    // Worked example: 0xC1 as a signed char is -63 and 0x80 is -128, so the sum is -63 + 66 + 49 -
    // 128 = -76; the 'x' after the first four bytes is not added.
    EXPECT_EQ(NewFwSum(area.View(), 2), -63 + 'B' + '1' - 128);
    EXPECT_EQ(NewFwSum(LinkedArea(), 1), 'R' + 'I' + '0' + '2');
}

// Image numbers outside 1 to MaxImages read as an unused image: 0 for start, size and sum, and an
// empty text.
TEST(ImageEntries, ImageNumbersOutsideOneToFourReadAsUnused) {
    // HOW_MANY_BIN may say up to 9 in a damaged area.
    for (int n : {0, 5, 9}) {
        EXPECT_EQ(BinStart(LinkedArea(), n), 0) << n;
        EXPECT_EQ(BinSize(LinkedArea(), n), 0) << n;
        EXPECT_EQ(NewFwText(LinkedArea(), n), "") << n;
        EXPECT_EQ(NewFwSum(LinkedArea(), n), 0) << n;
    }
}
