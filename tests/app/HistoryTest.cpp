// The history's line format, its reading back and its table, with the
// expected texts written out as a reader of the file would see them.

#include "app/History.h"

#include <gtest/gtest.h>

namespace {

// Every field is fixed except the letter and the duration; a failed entry keeps the old revision
// after.
HistoryEntry Entry(const char* letter, bool succeeded, double seconds) {
    HistoryEntry e;
    e.Time = "2024-05-02T10:04:00Z";
    e.Route = RoutePassThrough;
    e.Address = "1:0:0:0";
    e.Letter = letter;
    e.Vendor = "TAVO";
    e.Product = "DVD RW PZK-356C";
    e.RevisionBefore = "BY01";
    e.RevisionAfter = succeeded ? "RI02" : "BY01";
    e.ImageRevision = "RI02";
    e.ImageSha256 = "d1eefc4c2d34d66d14604e768b1a5f84436d8f3efd1d88fd5827b701e70a1190";
    e.Succeeded = succeeded;
    e.DurationSeconds = seconds;
    return e;
}

// The exact line for Entry("D", true, 12.34567): the duration is rounded to milliseconds, 12.346.
const char* const SucceededLine =
    R"({"time":"2024-05-02T10:04:00Z","route":"pass-through","address":"1:0:0:0","letter":"D",)"
    R"("vendor":"TAVO","product":"DVD RW PZK-356C","revision_before":"BY01","revision_after":"RI02",)"
    R"("image_revision":"RI02","image_sha256":"d1eefc4c2d34d66d14604e768b1a5f84436d8f3efd1d88fd5827b701e70a1190",)"
    R"("outcome":"succeeded","duration_seconds":12.346})";

} // namespace

TEST(History, OneLineHoldsEveryFieldInOrderWithMillisecondDuration) {
    EXPECT_EQ(HistoryLine(Entry("D", true, 12.34567)), SucceededLine);
    const std::string failed = HistoryLine(Entry("E", false, 3));
    // A whole number of seconds is still written with a decimal, 3.0.
    EXPECT_NE(failed.find(R"("outcome":"failed","duration_seconds":3.0})"), std::string::npos) << failed;
    // One record is one line, so the text holds no newline.
    EXPECT_EQ(failed.find('\n'), std::string::npos);
}

TEST(History, TimeIsUtcInIsoForm) {
    EXPECT_EQ(HistoryTime(0), "1970-01-01T00:00:00Z");
    // Seconds since the epoch, shown as UTC, the same instant as the entries' time.
    EXPECT_EQ(HistoryTime(1714644240), "2024-05-02T10:04:00Z");
}

TEST(History, ReadingLeavesOutLinesThatAreNoRecordAndSaysWhich) {
    const std::string text = std::string(SucceededLine) + "\n" +
                             "{\"time\":\"2024-05-02T10:04:00Z\",\"route\":\"pass-thr\n" + // cut short
                             "\n" +                                                        // empty: ignored
                             R"({"time":"x"})" + "\n" +                                    // fields missing
                             HistoryLine(Entry("E", false, 3)) + "\n" + "not json at all";
    const ParsedHistory parsed = ParseHistory(text);
    ASSERT_EQ(parsed.Records.size(), 2u);
    EXPECT_EQ(parsed.Records[0]["letter"], "D");
    EXPECT_EQ(parsed.Records[1]["outcome"], "failed");
    EXPECT_EQ(parsed.SkippedLines, (std::vector<int>{2, 4, 6}));
}

TEST(History, TableHasAHeadingAndOneAlignedRowPerRecord) {
    const ParsedHistory parsed =
        ParseHistory(HistoryLine(Entry("D", true, 12.34)) + "\n" + HistoryLine(Entry("", false, 3)) + "\n");
    // Columns are two spaces apart, padded to the widest entry or heading. The digest is cut to
    // its first twelve characters and the seconds to one decimal, so 12.34 shows as 12.3.
    const std::string expected = "TIME                  ROUTE         ADDRESS  DRIVE                    "
                                 "BEFORE  AFTER  IMAGE  SHA-256       "
                                 "OUTCOME    SECONDS\n"
                                 "2024-05-02T10:04:00Z  pass-through  1:0:0:0  D: TAVO DVD RW PZK-356C  BY01 "
                                 "   RI02   RI02   d1eefc4c2d34  "
                                 "succeeded  12.3\n"
                                 "2024-05-02T10:04:00Z  pass-through  1:0:0:0  TAVO DVD RW PZK-356C     BY01 "
                                 "   BY01   RI02   d1eefc4c2d34  "
                                 "failed     3.0\n";
    EXPECT_EQ(HistoryTable(parsed.Records), expected);
}
