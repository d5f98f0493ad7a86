#include "tools/pack/ExecutableArea.h"

#include "app/PatchLayout.h"
#include "tools/pack/PackError.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

namespace pack {
namespace {

static_assert(MarkerPrefix.size() == patch::MarkerStarOffset);

std::uint64_t Le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= std::uint64_t(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// The key of the first switch or image entry that is not where this layout
// has it (its key text, '=' and the NUL that ends the slot), or an empty
// text when every entry is in place. Packaging writes only the values: a
// switch is read as the last character before its entry's NUL, so a value
// written into a slot whose key or NUL is not in place reads back as
// something else, and an area of another layout would take the values in
// fields that mean other things.
std::string MisplacedEntry(std::span<const std::uint8_t> area) {
    const auto inPlace = [&](std::size_t offset, std::size_t size, const std::string& key) {
        return std::equal(key.begin(), key.end(), area.begin() + std::ptrdiff_t(offset)) &&
               area[offset + size - 1] == 0;
    };
    for (const auto& slot : patch::SwitchSlots) {
        if (!inPlace(slot.Offset, slot.Size, std::string(slot.Key) + "=")) {
            return std::string(slot.Key);
        }
    }
    for (int n = 1; n <= patch::MaxImages; ++n) {
        const std::string index = std::to_string(n);
        if (!inPlace(patch::BinStartEntryOffset(n), patch::BinStartSlot, "BIN_START" + index + "=")) {
            return "BIN_START" + index;
        }
        if (!inPlace(patch::BinSizeEntryOffset(n), patch::BinSizeSlot, "BIN_SIZE" + index + "=")) {
            return "BIN_SIZE" + index;
        }
        if (!inPlace(patch::NewFwEntryOffset(n), patch::NewFwSlot, "NEW_FW" + index + "=")) {
            return "NEW_FW" + index;
        }
    }
    return {};
}

} // namespace

std::vector<LoadedRange> WritableSegments(std::span<const std::uint8_t> file, const std::string& name) {
    constexpr std::uint8_t ElfMagic[] = {0x7F, 'E', 'L', 'F'};
    constexpr std::size_t HeaderSize = 64;
    const std::string notExecutable = name + " is not a 64-bit little-endian ELF executable";
    if (file.size() < HeaderSize || !std::equal(std::begin(ElfMagic), std::end(ElfMagic), file.begin()) ||
        file[4] != 2 /* ELFCLASS64 */ || file[5] != 1 /* ELFDATA2LSB */) {
        throw PackError(notExecutable);
    }
    const std::uint64_t type = Le(file, 16, 2);
    if (type != 2 /* ET_EXEC */ && type != 3 /* ET_DYN */) {
        throw PackError(notExecutable);
    }
    const std::uint64_t phoff = Le(file, 32, 8);
    const std::uint64_t phentsize = Le(file, 54, 2);
    const std::uint64_t phnum = Le(file, 56, 2);
    if (phentsize < 56 || phoff > file.size() || phnum * phentsize > file.size() - phoff) {
        throw PackError(name + " has a damaged ELF program header table");
    }
    std::vector<LoadedRange> ranges;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t ph = std::size_t(phoff + i * phentsize);
        constexpr std::uint64_t PtLoad = 1, PfW = 2;
        if (Le(file, ph, 4) == PtLoad && (Le(file, ph + 4, 4) & PfW) != 0) {
            ranges.push_back({Le(file, ph + 8, 8), Le(file, ph + 32, 8)});
        }
    }
    return ranges;
}

std::size_t LocatePatchArea(std::span<const std::uint8_t> file, const std::string& name) {
    const std::vector<LoadedRange> segments = WritableSegments(file, name);

    const std::boyer_moore_horspool_searcher searcher(MarkerPrefix.begin(), MarkerPrefix.end());
    std::vector<std::size_t> found;
    for (auto it = file.begin(); (it = std::search(it, file.end(), searcher)) != file.end(); ++it) {
        found.push_back(std::size_t(it - file.begin()));
    }
    if (found.empty()) {
        throw PackError(name + " holds no patch area (no marker found)");
    }
    if (found.size() > 1) {
        throw PackError(name + " holds the patch marker " + std::to_string(found.size()) +
                        " times; a generic executable holds it exactly once");
    }

    const std::size_t offset = found.front();
    const auto keyword = patch::TableKeywordText;
    if (file.size() - offset < patch::AreaSize ||
        !std::equal(keyword.begin(), keyword.end(),
                    file.begin() + std::ptrdiff_t(offset + patch::TableKeyword.Offset)) ||
        file[offset + patch::TableKeyword.Offset + keyword.size()] != 0) {
        throw PackError(name + " holds the marker but no whole patch area after it");
    }
    const bool inData = std::any_of(segments.begin(), segments.end(), [&](const LoadedRange& segment) {
        return segment.Offset <= offset && segment.Size >= patch::AreaSize &&
               offset - segment.Offset <= segment.Size - patch::AreaSize;
    });
    if (!inData) {
        throw PackError(name + " holds its patch area outside the initialised data");
    }
    const std::string misplaced = MisplacedEntry(file.subspan(offset, patch::AreaSize));
    if (!misplaced.empty()) {
        throw PackError(name + " holds a patch area of another layout (its " + misplaced +
                        " entry is not where this varnex-pack writes it)");
    }
    return offset;
}

} // namespace pack
