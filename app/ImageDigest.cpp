/*
 * Reads and writes the per-image SHA-256 entries of the digest section and compares them with a
 * fresh hash of the image restored from the patch area. CheckImageDigest asks RecordedDigest and
 * RestoredImageDigest, and its verdict is NotRecorded first, then NotRestorable, then Matches or
 * Differs.
 */
#include "app/ImageDigest.h"

#include "app/ImageScrambler.h"
#include "app/PatchReaders.h"

#include <algorithm>
#include <vector>

namespace patch {

// A static zero-filled section, so the view stays valid for the whole run of the program.
DigestView NoDigests() {
    static const std::uint8_t none[DigestSectionSize] = {};
    return DigestView(none, DigestSectionSize);
}

// An n outside 1..MaxImages gives no digest rather than a read past the section; an entry counts
// only when its state byte is DigestSha256.
std::optional<Sha256Digest> RecordedDigest(DigestView digests, int n) {
    if (n < 1 || n > MaxImages) {
        return std::nullopt;
    }
    const std::size_t entry = DigestEntryOffset(n);
    if (digests[entry + DigestStateOffset] != DigestSha256) {
        return std::nullopt;
    }
    Sha256Digest digest{};
    std::copy_n(digests.begin() + std::ptrdiff_t(entry + DigestBytesOffset), DigestSize, digest.begin());
    return digest;
}

// n is not checked here, unlike in RecordedDigest, so it must be 1..MaxImages. The whole entry is
// zeroed first, so no bytes of an earlier entry remain beside the new state and digest.
void RecordDigest(MutableDigestView digests, int n, const Sha256Digest& digest) {
    const std::size_t entry = DigestEntryOffset(n);
    std::fill_n(digests.begin() + std::ptrdiff_t(entry), DigestEntrySize, std::uint8_t{0});
    digests[entry + DigestStateOffset] = DigestSha256;
    std::copy(digest.begin(), digest.end(), digests.begin() + std::ptrdiff_t(entry + DigestBytesOffset));
}

std::optional<Sha256Digest> RestoredImageDigest(AreaView area, int n) {
    const std::int64_t start = BinStart(area, n);
    const std::int64_t size = BinSize(area, n);
    // A negative start, a size of zero or less, or a span running past the image area gives no
    // digest.
    if (start < 0 || size <= 0 || start + size > static_cast<std::int64_t>(ImageAreaSize)) {
        return std::nullopt;
    }
    const auto stored = area.subspan(ImageAreaOffset + std::size_t(start), std::size_t(size));
    // RestoreImage works in place and the area is read-only, so a copy is restored and hashed.
    std::vector<std::uint8_t> copy(stored.begin(), stored.end());
    if (RestoreImage(copy, KeyBlock(area, n), NewFwSum(area, n)) != RestoreResult::Restored) {
        return std::nullopt;
    }
    return Sha256(copy);
}

DigestCheck CheckImageDigest(AreaView area, DigestView digests, int n) {
    DigestCheck check;
    check.Recorded = RecordedDigest(digests, n);
    check.Restored = RestoredImageDigest(area, n);
    if (!check.Recorded) {
        check.Verdict = DigestVerdict::NotRecorded;
    } else if (!check.Restored) {
        check.Verdict = DigestVerdict::NotRestorable;
    } else {
        check.Verdict = *check.Recorded == *check.Restored ? DigestVerdict::Matches : DigestVerdict::Differs;
    }
    return check;
}

} // namespace patch
