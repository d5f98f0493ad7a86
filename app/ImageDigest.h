#pragma once

// The check of a drive image against the digest that varnex-pack recorded
// for it in the digest section. What is compared is the image as the flash
// worker restores it, the bytes that would go to the drive: a change to the
// stored image, its key block, its NEW_FW text or its place in the image
// area all show as a difference.

#include "app/DigestLayout.h"
#include "app/PatchLayout.h"
#include "app/Sha256.h"

#include <optional>

namespace patch {

enum class DigestVerdict {
    NotRecorded, // no digest for this image: it is flashed as it stands
    Matches,
    Differs,       // the restored bytes are not the packed ones
    NotRestorable, // a digest is recorded but the image cannot be restored at all
};

struct DigestCheck {
    DigestVerdict Verdict = DigestVerdict::NotRecorded;
    std::optional<Sha256Digest> Recorded;
    // The digest of the restored image, when it could be restored.
    std::optional<Sha256Digest> Restored;
};

// A section with no digest recorded: what a window made for a test area
// reads, and what a copy packed by another tool holds.
DigestView NoDigests();

// The digest recorded for image n (1..4), if any.
std::optional<Sha256Digest> RecordedDigest(DigestView digests, int n);

// Records `digest` for image n.
void RecordDigest(MutableDigestView digests, int n, const Sha256Digest& digest);

// Image n of `area` restored in a copy, as the worker restores it, and
// hashed; empty when it lies outside the image area or cannot be restored.
std::optional<Sha256Digest> RestoredImageDigest(AreaView area, int n);

DigestCheck CheckImageDigest(AreaView area, DigestView digests, int n);

// True when the update may go on with this image: no digest recorded, or
// the restored bytes match it.
inline bool DigestAllowsFlash(DigestVerdict verdict) {
    return verdict == DigestVerdict::NotRecorded || verdict == DigestVerdict::Matches;
}

} // namespace patch
