/*
 * Checks the static flash-profile table. Entries fall into consecutively numbered groups whose
 * members share one length and one blob, and the store size is the sum of one length per group.
 * Chip identities are unique, so the first entry FindProfileEntry matches is the only one.
 * ProfileTransferFor is checked to turn an entry into the offset, control byte, header length and
 * length of its profile transfer.
 */
#include "drive/FlashProfileTable.h"

#include <gtest/gtest.h>

#include <set>

using namespace drive;

TEST(FlashProfileTable, GroupsAreConsecutiveAndShareLengthsAndTheStoreAddsUp) {
    std::size_t total = 0;
    std::set<std::uint32_t> groups;
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        // A group starts where the group number changes; that number must be the next unused one,
        // and only the group's first entry adds its length to the total.
        if (i == 0 || ProfileGroups[i] != ProfileGroups[i - 1]) {
            EXPECT_EQ(ProfileGroups[i], groups.size()) << "entry " << i << " skips a group";
            groups.insert(ProfileGroups[i]);
            total += ProfileTable[i].Length;
        } else {
            EXPECT_EQ(ProfileTable[i].Length, ProfileTable[i - 1].Length) << "entry " << i;
        }
    }
    EXPECT_EQ(groups.size(), ProfileBlobCount);
    EXPECT_EQ(total, ProfileStoreSize);
    // Entry 27, the last, ends exactly at the end of the store.
    EXPECT_EQ(ProfileBlobOffset(27) + ProfileTable[27].Length, ProfileStoreSize);
}

TEST(FlashProfileTable, IdentitiesAreUniqueSoTheFirstMatchIsTheOnlyMatch) {
    std::set<std::array<std::uint8_t, 4>> seen;
    for (const auto& entry : ProfileTable) {
        EXPECT_TRUE(seen.insert(entry.Identity).second);
    }
}

TEST(FlashProfileTable, SharedGroupsShareOneBlob) {
    // Entries 2 and 3, 7 and 8, 21 to 24 share their groups' blobs.
    EXPECT_EQ(ProfileBlobOffset(3), ProfileBlobOffset(2));
    EXPECT_EQ(ProfileBlobOffset(8), ProfileBlobOffset(7));
    EXPECT_EQ(ProfileBlobOffset(24), ProfileBlobOffset(21));
    EXPECT_NE(ProfileBlobOffset(4), ProfileBlobOffset(3));
    EXPECT_EQ(ProfileBlob(23).data(), ProfileBlob(21).data());
    EXPECT_EQ(ProfileBlob(4)[0], 3); // each blob opens with its group number
}

TEST(FlashProfileTable, TransferLayoutsByEntry) {
    struct Case {
        std::array<std::uint8_t, 4> identity;
        int entry;
        std::uint32_t offset;
        std::uint8_t control;
        std::size_t header;
        std::size_t length;
    };
    // Entries 0 and 1 go to 0x80000 with control 0x00 and a 4-byte header; the other rows go to
    // offset 0 with control 0x7F and a 6-byte header.
    const Case cases[] = {
        {{0xDA, 0xC8, 0x00, 0x00}, 0, 0x80000, 0x00, 4, 318},
        {{0xBF, 0xB4, 0x00, 0x00}, 1, 0x80000, 0x00, 4, 456},
        {{0xBF, 0xB6, 0x00, 0x01}, 3, 0, 0x7F, 6, 1280},
        {{0xBF, 0xD7, 0x00, 0x03}, 5, 0, 0x7F, 6, 1004},
        {{0xC2, 0x37, 0x00, 0x06}, 27, 0, 0x7F, 6, 1144},
    };
    for (const auto& c : cases) {
        const int entry = FindProfileEntry(c.identity);
        ASSERT_EQ(entry, c.entry);
        const auto t = ProfileTransferFor(entry);
        EXPECT_EQ(t.Offset, c.offset) << entry;
        EXPECT_EQ(t.Control, c.control) << entry;
        EXPECT_EQ(t.HeaderLength, c.header) << entry;
        EXPECT_EQ(t.Length, c.length) << entry;
    }
    const std::array<std::uint8_t, 4> unknown{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(FindProfileEntry(unknown), -1);
}
