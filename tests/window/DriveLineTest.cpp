/*
 * Checks the fixed-column line FormatDriveLine builds from a drive record: address, root letter,
 * blank-padded identity and revision.
 */
#include "app/DriveLine.h"
#include "tests/window/DriveRecords.h"

#include <gtest/gtest.h>

namespace {

using testing_window::CopyField;
using testing_window::MakeRecord;

TEST(DriveLine, FormatsAddressLetterIdentityAndRevision) {
    DriveRecord record = MakeRecord("TAVO", "DVD RW PZK-356C", "BY01");
    record.HostAdapter = 1;
    CopyField(record.RootPath, sizeof record.RootPath, "E:\\");
    // Host adapter 1 takes two columns as " 1" and the root "E:\\" shows only as "E:"; vendor and
    // product keep their padding to 8 and 16.
    EXPECT_EQ(FormatDriveLine(record), " 1-0-0-0 E:TAVO    DVD RW PZK-356C  BY01");

    DriveRecord other = MakeRecord("OTHR", "CD-ROM", "1.00");
    other.HostAdapter = 12;
    other.PathId = 3;
    other.Target = 5;
    other.Lun = 7;
    CopyField(other.RootPath, sizeof other.RootPath, "Q:\\");
    // A two-digit adapter such as 12 fills the whole address column, so the line stays as long as
    // the first one.
    EXPECT_EQ(FormatDriveLine(other), "12-3-5-7 Q:OTHR    CD-ROM           1.00");
}

TEST(DriveLine, EmptyRootAndShortNameAreFilledAndAFullNameFieldIsCutAt24) {
    DriveRecord record = MakeRecord("TAVO", "DVD RW PZK-356C", "BY01");
    CopyField(record.DisplayName, sizeof record.DisplayName, "SHORT");
    // The empty root and the short name are filled with blanks, so the revision keeps its column.
    EXPECT_EQ(FormatDriveLine(record), " 0-0-0-0                    SHORT BY01");

    // A name field without any NUL must not be read past its end.
    std::memset(record.DisplayName, 'X', sizeof record.DisplayName);
    // The revision field also gets no NUL, so it too is printed only up to its field's size.
    std::memset(record.Revision, 'R', sizeof record.Revision);
    EXPECT_EQ(FormatDriveLine(record), " 0-0-0-0 XXXXXXXXXXXXXXXXXXXXXXXX RRRRR");
}

} // namespace
