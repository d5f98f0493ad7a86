/*
 * Checks sample firmware images from end to end. MakeSampleImage builds an image of a given byte
 * size from a vendor, product and revision identity. CheckSampleImage either accepts an image or
 * names the reason it rejects it. ReadSampleHeader returns the identity and length stored in the
 * image. The tests cover the round trip, determinism, each kind of damage and inputs that are
 * refused.
 */
#include "firmware/SampleFirmware.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace firmware;

namespace {
const SampleIdentity Shipped{"TAVO", "DVD RW PZK-356C", "RI02"};
}

TEST(SampleFirmware, MadeImageIsValidAndCarriesItsPaddedIdentity) {
    const auto image = MakeSampleImage(Shipped, 1 << 20);
    ASSERT_EQ(image.size(), 1u << 20);
    EXPECT_EQ(CheckSampleImage(image), ImageCheck::Valid);
    const auto header = ReadSampleHeader(image);
    ASSERT_TRUE(header);
    // Fields come back padded with spaces: the 4-character vendor to 8 characters and the
    // 15-character product to 16, while the 4-character revision needs none.
    EXPECT_EQ(header->Identity.Vendor, "TAVO    ");
    EXPECT_EQ(header->Identity.Product, "DVD RW PZK-356C ");
    EXPECT_EQ(header->Identity.Revision, "RI02");
    EXPECT_EQ(header->Length, 1u << 20);
}

TEST(SampleFirmware, SameIdentityGivesSameBytesAndOtherRevisionDiffers) {
    // Building is deterministic, and the revision is part of the bytes, so two revisions give two
    // different images.
    EXPECT_EQ(MakeSampleImage(Shipped, 4096), MakeSampleImage(Shipped, 4096));
    EXPECT_NE(MakeSampleImage(Shipped, 4096), MakeSampleImage({"TAVO", "DVD RW PZK-356C", "BY01"}, 4096));
}

TEST(SampleFirmware, DamagedImagesAreRejectedWithTheirReason) {
    struct Case {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>&);
        ImageCheck expected;
    };
    const Case cases[] = {
        {"flipped body byte", [](auto& img) { img[img.size() - 1] ^= 1; }, ImageCheck::BadChecksum},
        {"flipped revision", [](auto& img) { img[HeaderOffset + 33] ^= 1; }, ImageCheck::BadChecksum},
        {"truncated", [](auto& img) { img.resize(img.size() - 2048); }, ImageCheck::BadLength},
        {"no magic", [](auto& img) { img[HeaderOffset] = 0; }, ImageCheck::BadMagic},
        {"too short", [](auto& img) { img.resize(HeaderOffset + 10); }, ImageCheck::TooShort},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh 8192-byte image, so one case's damage never reaches the next.
        auto image = MakeSampleImage(Shipped, 8192);
        c.damage(image);
        EXPECT_EQ(CheckSampleImage(image), c.expected) << c.name;
    }
}

TEST(SampleFirmware, RefusesSizesAndFieldsThatCannotHoldAnImage) {
    // Inputs that cannot fit are refused with std::invalid_argument: 1023 bytes, a 15-character
    // vendor and a 5-character revision.
    EXPECT_THROW(MakeSampleImage(Shipped, 1023), std::invalid_argument);
    EXPECT_THROW(MakeSampleImage({"TOO-LONG-VENDOR", "X", "RI02"}, 4096), std::invalid_argument);
    EXPECT_THROW(MakeSampleImage({"TAVO", "X", "RI023"}, 4096), std::invalid_argument);
}
