/*
 * Locates the digest section in an executable's bytes by collecting every occurrence of the
 * marker, then accepting the single hit only when a whole section fits inside one writable loaded
 * segment's file bytes. A file without the marker yields nothing; repeats or a misplaced section
 * throw PackError.
 */
#include "tools/pack/DigestSection.h"

#include "tools/pack/ExecutableArea.h"
#include "tools/pack/PackError.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace pack {

std::optional<std::size_t> LocateDigestSection(std::span<const std::uint8_t> file, const std::string& name) {
    const std::vector<LoadedRange> segments = WritableSegments(file, name);
    const std::boyer_moore_horspool_searcher searcher(DigestMarker.begin(), DigestMarker.end());
    std::vector<std::size_t> found;
    // Advancing one byte past each match lets overlapping occurrences be counted too.
    for (auto it = file.begin(); (it = std::search(it, file.end(), searcher)) != file.end(); ++it) {
        found.push_back(std::size_t(it - file.begin()));
    }
    if (found.empty()) {
        return std::nullopt;
    }
    if (found.size() > 1) {
        throw PackError(name + " holds the digest marker " + std::to_string(found.size()) +
                        " times; a generic executable holds it exactly once");
    }
    const std::size_t offset = found.front();
    constexpr std::size_t size = patch::DigestSectionSize;
    const bool inData = std::any_of(segments.begin(), segments.end(), [&](const LoadedRange& segment) {
        // Size is checked against the section size before subtracting, so neither subtraction can
        // wrap.
        return segment.Offset <= offset && segment.Size >= size &&
               offset - segment.Offset <= segment.Size - size;
    });
    if (!inData) {
        throw PackError(name +
                        " holds the digest marker but no whole digest section in its initialised data");
    }
    return offset;
}

} // namespace pack
