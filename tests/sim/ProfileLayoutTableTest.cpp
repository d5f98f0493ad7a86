// The drive's own list of flash profile layouts, checked against itself:
// the rows of one group share a blob, the blobs fill the store, and each
// row's transfer length follows its layout.

#include "sim/ProfileLayoutTable.h"
#include "drive/FlashProfileStore.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using sim::ProfileLayoutTable;

TEST(ProfileLayoutTable, GroupsAreConsecutiveShareTheirLengthAndFillTheStore) {
    std::size_t total = 0;
    int groups = 0;
    for (std::size_t i = 0; i < ProfileLayoutTable.size(); ++i) {
        const auto& row = ProfileLayoutTable[i];
        if (i == 0 || row.Group != ProfileLayoutTable[i - 1].Group) {
            EXPECT_EQ(row.Group, groups) << "row " << i << " skips a group";
            ++groups;
            total += row.BlobLength;
        } else {
            EXPECT_EQ(row.BlobLength, ProfileLayoutTable[i - 1].BlobLength) << "row " << i;
        }
    }
    EXPECT_EQ(groups, 23);
    EXPECT_EQ(total, drive::ProfileStoreSize);
}

TEST(ProfileLayoutTable, EachRowsTransferFollowsItsLayout) {
    for (std::size_t i = 0; i < ProfileLayoutTable.size(); ++i) {
        const auto& row = ProfileLayoutTable[i];
        const std::size_t even = (row.BlobLength + 1u) & ~1u;
        if (row.HeaderLength == 4) {
            // The identity alone, at the high window, with control 0.
            EXPECT_EQ(row.Offset, 0x80000u) << "row " << i;
            EXPECT_EQ(row.Control, 0x00) << "row " << i;
            EXPECT_EQ(row.TransferLength, even + 4) << "row " << i;
        } else {
            ASSERT_EQ(row.HeaderLength, 6) << "row " << i;
            EXPECT_EQ(row.Offset, 0u) << "row " << i;
            EXPECT_EQ(row.Control, 0x7F) << "row " << i;
            // Either the whole blob behind the header, or the bare blob
            // length (the transfer ends 6 bytes before the blob's end).
            EXPECT_TRUE(row.TransferLength == even + 6 || row.TransferLength == even) << "row " << i;
        }
    }
}

TEST(ProfileLayoutTable, ChipIdentitiesAreUniqueAndEachRowFindsItsOwnBlob) {
    std::set<std::array<std::uint8_t, 4>> seen;
    for (const auto& row : ProfileLayoutTable) {
        EXPECT_TRUE(seen.insert(row.Identity).second);
        EXPECT_EQ(sim::FindProfileLayout(row.Identity), &row);
        // Each stand-in blob opens with its group number.
        EXPECT_EQ(sim::ExpectedProfileTransfer(row)[row.HeaderLength], row.Group);
    }
    const std::array<std::uint8_t, 4> unknown{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(sim::FindProfileLayout(unknown), nullptr);
}

} // namespace
