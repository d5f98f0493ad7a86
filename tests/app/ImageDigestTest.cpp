// The check of a restored image against the digest recorded for it: a
// packed area with one image, its digest written down by an independent
// hash of the drive image, and one change at a time to what the restored
// image is made of.

#include "app/ImageDigest.h"
#include "app/PatchReaders.h"
#include "firmware/SampleFirmware.h"
#include "tools/pack/AreaWriter.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace patch;

namespace {

// The sample image's size in bytes; the last-byte case flips byte ImageSize - 1.
constexpr std::size_t ImageSize = 65536;

std::vector<std::uint8_t> DriveImage() {
    // The same identity and size each time, so a fresh image hashes the same as the packed one.
    return firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, ImageSize);
}

// Written by another implementation than the one under test.
Sha256Digest IndependentSha256(const std::vector<std::uint8_t>& bytes) {
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
        QCryptographicHash::Sha256);
    Sha256Digest digest{};
    // The hash's 32 bytes are copied into the digest array.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(hash.constData()), digest.size(), digest.begin());
    return digest;
}

struct Packed {
    // The area holds one image profile; the digest section starts all zero, so no entry is
    // recorded.
    std::vector<std::uint8_t> Area = pack::MakeBaseArea();
    std::vector<std::uint8_t> Digests = std::vector<std::uint8_t>(DigestSectionSize, 0);

    Packed() {
        pack::PackProfile profile;
        profile.Title = "Test";
        profile.Model = "Test";
        pack::ProfileImage image;
        image.Source = "test";
        image.Data = DriveImage();
        image.NewFw = "RI02";
        image.AnyDrive = true;
        profile.Images.push_back(image);
        pack::WriteProfile(MutableAreaView(Area.data(), AreaSize), profile);
    }
    AreaView View() const { return AreaView(Area.data(), AreaSize); }
    DigestView DigestsView() const { return DigestView(Digests.data(), DigestSectionSize); }
    // Entry of image 1: state byte 1 (SHA-256), seven reserved bytes, the digest.
    void Record(const Sha256Digest& digest) {
        // The state byte sits at the slot index, and the digest goes eight bytes after it.
        Digests[DigestMarkerSlot] = 1;
        std::copy(digest.begin(), digest.end(), Digests.begin() + DigestMarkerSlot + 8);
    }
};

void SetText(std::vector<std::uint8_t>& area, std::size_t offset, const char* text) {
    // Copies the text without its terminator and does not check the area's bounds.
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        area[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

} // namespace

TEST(ImageDigest, RestoredBytesAreJudgedAgainstTheRecordedDigest) {
    struct Case {
        const char* Name;
        bool Recorded;
        std::function<void(std::vector<std::uint8_t>&)> Change;
        DigestVerdict Expected;
    };
    const auto storedByte = [](std::size_t i) {
        return [i](std::vector<std::uint8_t>& area) { area[ImageAreaOffset + i] ^= 0x01; };
    };
    // With no digest, even an altered image is NotRecorded, because there is nothing to compare.
    // Each recorded case changes one thing the restored image is made of: a stored byte, a key
    // block byte, the revision text, or the ten-digit text at 1954 that the case names treat as
    // the image's place.
    const Case cases[] = {
        {"no digest recorded", false, [](auto&) {}, DigestVerdict::NotRecorded},
        {"no digest, altered image", false, storedByte(7), DigestVerdict::NotRecorded},
        {"the packed image", true, [](auto&) {}, DigestVerdict::Matches},
        {"first stored byte", true, storedByte(0), DigestVerdict::Differs},
        {"last stored byte", true, storedByte(ImageSize - 1), DigestVerdict::Differs},
        {"one key block byte", true, [](auto& a) { a[ImageBlockAreaOffset + 500] ^= 0x02; },
         DigestVerdict::Differs},
        {"NEW_FW1 text", true, [](auto& a) { SetText(a, 2123, "RI03"); }, DigestVerdict::Differs},
        {"image moved by one byte", true, [](auto& a) { SetText(a, 1954, "0000000001"); },
         DigestVerdict::Differs},
        {"image past the image area", true, [](auto& a) { SetText(a, 1954, "0002097000"); },
         DigestVerdict::NotRestorable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh area for each case, so no change carries over to the next.
        Packed packed;
        if (c.Recorded) {
            // Recorded before the change, so the digest is that of the unaltered image.
            packed.Record(IndependentSha256(DriveImage()));
        }
        c.Change(packed.Area);
        const DigestCheck check = CheckImageDigest(packed.View(), packed.DigestsView(), 1);
        EXPECT_EQ(check.Verdict, c.Expected);
        // Flashing is allowed only when no digest is recorded or the digest matches.
        EXPECT_EQ(DigestAllowsFlash(check.Verdict),
                  c.Expected == DigestVerdict::NotRecorded || c.Expected == DigestVerdict::Matches);
    }
}

TEST(ImageDigest, EntriesAreReadOnlyForTheirOwnImageAndAZeroSectionRecordsNone) {
    Packed packed;
    const Sha256Digest digest = IndependentSha256(DriveImage());
    // Records image 3's digest through the code under test and checks its bytes directly.
    RecordDigest(MutableDigestView(packed.Digests.data(), DigestSectionSize), 3, digest);
    // Image 3's entry lies at 32 + 2 * 40: state byte, then the digest at +8.
    EXPECT_EQ(packed.Digests[112], 1);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), packed.Digests.begin() + 120));
    EXPECT_EQ(RecordedDigest(packed.DigestsView(), 3), digest);
    // Image 3's entry leaves images 1, 2 and 4 unrecorded.
    for (int n : {1, 2, 4}) {
        EXPECT_FALSE(RecordedDigest(packed.DigestsView(), n)) << n;
    }
    for (int n = 1; n <= MaxImages; ++n) {
        // NoDigests records nothing for any image from 1 to MaxImages.
        EXPECT_FALSE(RecordedDigest(NoDigests(), n)) << n;
    }
    // A state byte other than 1 records nothing, whatever follows it.
    packed.Digests[112] = 2;
    EXPECT_FALSE(RecordedDigest(packed.DigestsView(), 3));
}
