/*
 * Checks JudgeDrive, which sets a drive record's Eligible, ImageIndex and UpToDate from a test
 * area's acceptance table, the new revisions of its images and the image count and N2oMessage in
 * the settings. Each case starts from a fresh TestArea holding the shipped table, with only what
 * the case changes. Records carry earlier verdicts, so the tests also show what a refusal leaves
 * untouched. CompareText, which the range checks use, is checked against byte order at the end.
 */
#include "app/Eligibility.h"
#include "app/TextCollation.h"
#include "tests/window/DriveRecords.h"
#include "tests/window/TestArea.h"

#include <gtest/gtest.h>

namespace {

using testing_window::MakeRecord;
using testing_window::TestArea;

// What names the case in failure output. The expected Eligible, ImageIndex and UpToDate follow the
// inputs.
struct VerdictCase {
    const char* What;
    const char* Vendor;
    const char* Product;
    const char* Revision;
    bool Present;
    // NewFw1 is the first image's new revision, which the drive's revision is compared to for
    // UpToDate.
    const char* NewFw1;
    // HowManyBin is the number of images, and so of table groups, that are consulted.
    int HowManyBin;
    int N2oMessage;
    int Eligible;
    int ImageIndex; // checked when eligible
    int UpToDate;   // checked when eligible
};

// The shipped table: group 1 takes "TAVO    " "DVD RW PZK-356C " from BY00 to BYZZ
// and exactly 0Y07; its image brings RI02. Rows with NEW_FW1 "BY02" show the
// version test within one revision family; group 2's first entry is unused,
// so with HOW_MANY_BIN 2 that group takes every drive.
const VerdictCase Cases[] = {
    {"shipped drive", "TAVO", "DVD RW PZK-356C", "BY01", true, "RI02", 1, 1, 1, 0, 0},
    {"lowest of the range", "TAVO", "DVD RW PZK-356C", "BY00", true, "RI02", 1, 1, 1, 0, 0},
    {"highest of the range", "TAVO", "DVD RW PZK-356C", "BYZZ", true, "RI02", 1, 1, 1, 0, 0},
    {"below the range", "TAVO", "DVD RW PZK-356C", "BXZZ", true, "RI02", 1, 1, 0, 0, 0},
    {"the new revision is outside the range", "TAVO", "DVD RW PZK-356C", "RI02", true, "RI02", 1, 1, 0, 0, 0},
    {"second entry, exact", "TAVO", "DVD RW PZK-356C", "0Y07", true, "RI02", 1, 1, 1, 0, 0},
    {"second entry, next revision", "TAVO", "DVD RW PZK-356C", "0Y08", true, "RI02", 1, 1, 0, 0, 0},
    {"other product", "TAVO", "DVD RW PZK-357C", "BY01", true, "RI02", 1, 1, 0, 0, 0},
    {"other vendor", "OTHR", "DVD RW PZK-356C", "BY01", true, "RI02", 1, 1, 0, 0, 0},
    {"not present", "TAVO", "DVD RW PZK-356C", "BY01", false, "RI02", 1, 1, 0, 0, 0},
    {"older, same family", "TAVO", "DVD RW PZK-356C", "BY01", true, "BY02", 1, 1, 1, 0, 0},
    {"same revision", "TAVO", "DVD RW PZK-356C", "BY02", true, "BY02", 1, 1, 1, 0, 1},
    {"newer in character 4", "TAVO", "DVD RW PZK-356C", "BY03", true, "BY02", 1, 1, 1, 0, 1},
    {"newer as two digits", "TAVO", "DVD RW PZK-356C", "BY10", true, "BY02", 1, 1, 1, 0, 1},
    {"letter in character 3", "TAVO", "DVD RW PZK-356C", "BYA0", true, "BY02", 1, 1, 1, 0, 0},
    {"other family in characters 1-2", "TAVO", "DVD RW PZK-356C", "0Y07", true, "BY02", 1, 1, 1, 0, 0},
    {"same revision without N2OMESSAGE", "TAVO", "DVD RW PZK-356C", "BY02", true, "BY02", 1, 0, 1, 0, 0},
    {"newer without N2OMESSAGE", "TAVO", "DVD RW PZK-356C", "BY10", true, "BY02", 1, 0, 1, 0, 0},
    {"N2OMESSAGE 2 is not 1", "TAVO", "DVD RW PZK-356C", "BY02", true, "BY02", 1, 2, 1, 0, 0},
    {"group 1 first with two images", "TAVO", "DVD RW PZK-356C", "BY01", true, "RI02", 2, 1, 1, 0, 0},
    {"group 2 takes what group 1 refuses", "OTHR", "CD-ROM", "1.00", true, "RI02", 2, 1, 1, 1, 0},
    {"group 2 takes the new revision", "TAVO", "DVD RW PZK-356C", "RI02", true, "RI02", 2, 1, 1, 1, 0},
    {"not present with two images", "OTHR", "CD-ROM", "1.00", false, "RI02", 2, 1, 0, 0, 0},
};

TEST(Eligibility, VerdictsAgainstTheShippedTable) {
    for (const VerdictCase& c : Cases) {
        TestArea area;
        // Overriding image 1's new revision lets BY02 rows test the up-to-date comparison inside
        // the accepted range.
        area.NewFw(1, c.NewFw1);
        PatchSettingsRecord settings;
        settings.HowManyBin = static_cast<std::uint16_t>(c.HowManyBin);
        settings.N2oMessage = static_cast<std::uint8_t>(c.N2oMessage);
        DriveRecord record = MakeRecord(c.Vendor, c.Product, c.Revision, c.Present);
        // Earlier verdicts that the pass must overwrite or keep.
        record.Eligible = 1;
        // 3 and 7 are values no case expects, so a kept value cannot be mistaken for a newly set
        // one.
        record.ImageIndex = 3;
        record.UpToDate = 7;
        JudgeDrive(area.View(), settings, record);
        // Eligible was 1 beforehand, so a refused case expecting 0 shows that a refusal resets it.
        EXPECT_EQ(record.Eligible, c.Eligible) << c.What;
        if (c.Eligible == 1) {
            EXPECT_EQ(record.ImageIndex, c.ImageIndex) << c.What;
            EXPECT_EQ(record.UpToDate, c.UpToDate) << c.What;
        } else {
            EXPECT_EQ(record.ImageIndex, 3) << c.What << ": kept when refused";
            EXPECT_EQ(record.UpToDate, 7) << c.What << ": kept when refused";
        }
    }
}

// Drives accepted by group 2 are compared to image 2's new revision 1.10: 1.00 is older (0), while
// 1.10 equal and 1.20 newer both give 1.
TEST(Eligibility, SecondImageOfAnAcceptedDriveIsJudgedAgainstItsOwnRevision) {
    TestArea area;
    area.NewFw(2, "1.10");
    PatchSettingsRecord settings;
    settings.HowManyBin = 2;
    settings.N2oMessage = 1;
    for (const auto& [revision, upToDate] :
         {std::pair{"1.00", 0}, std::pair{"1.10", 1}, std::pair{"1.20", 1}}) {
        DriveRecord record = MakeRecord("OTHR", "CD-ROM", revision);
        JudgeDrive(area.View(), settings, record);
        EXPECT_EQ(record.Eligible, 1);
        EXPECT_EQ(record.ImageIndex, 1);
        EXPECT_EQ(record.UpToDate, upToDate) << revision;
    }
}

TEST(Eligibility, EmptyFieldsAcceptAnyValueAndAnEntryAfterTheMatchIsNotNeeded) {
    TestArea area;
    area.Entry(0, 0, {"", "", "", ""}); // accepts every drive
    PatchSettingsRecord settings;
    settings.HowManyBin = 1;
    // A revision of four blanks is still accepted, because every field of the entry is empty.
    DriveRecord record = MakeRecord("ANY", "THING", "    ");
    JudgeDrive(area.View(), settings, record);
    EXPECT_EQ(record.Eligible, 1);

    // Only a group's first entry can be the "any drive" marker.
    TestArea later;
    // The first entry matches no drive and the later entry does not accept this one, so the drive
    // is refused.
    later.Entry(0, 0, {"ZZZZ", "ZZZZ", "NOBODY", ""}).Entry(0, 1, {"#FLSH12", "#", "#", "#"});
    DriveRecord other = MakeRecord("ANY", "THING", "0001");
    JudgeDrive(later.View(), settings, other);
    EXPECT_EQ(other.Eligible, 0);
}

TEST(Eligibility, ADamagedImageCountReadsNoTableBeyondTheFourGroups) {
    TestArea area;
    for (int g = 0; g < patch::GroupCount; ++g) {
        // Every group's first entry matches nobody, so a refusal with HowManyBin 9 shows that only
        // the real groups were judged.
        area.Entry(g, 0, {"ZZZZ", "ZZZZ", "NOBODY", ""});
    }
    PatchSettingsRecord settings;
    settings.HowManyBin = 9;
    DriveRecord record = MakeRecord("OTHR", "CD-ROM", "1.00");
    JudgeDrive(area.View(), settings, record);
    EXPECT_EQ(record.Eligible, 0);
}

// Blank sorts before digits and digits before letters, a prefix sorts before its longer form, and
// trailing blanks count, so "TAVO    " differs from "TAVO".
TEST(TextCollation, AgreesWithByteOrderForBlanksDigitsAndLetters) {
    EXPECT_LT(CompareText(" ", "0"), 0);
    EXPECT_LT(CompareText("9", "A"), 0);
    EXPECT_LT(CompareText("BY0 ", "BY00"), 0);
    EXPECT_LT(CompareText("BY", "BY00"), 0);
    EXPECT_GT(CompareText("BYZZ", "BYZ9"), 0);
    EXPECT_EQ(CompareText("TAVO    ", "TAVO    "), 0);
    EXPECT_NE(CompareText("TAVO    ", "TAVO"), 0);
}

} // namespace
