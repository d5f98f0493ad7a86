/*
 * Builds in memory a minimal 64-bit little-endian ELF file with one loadable read-write segment,
 * and copies a fresh patch area into it at GenericAreaOffset. The segment is loaded at an address
 * equal to its file offset, so the area's file offset is also its address.
 */
#include "fuzz/support/GenericExecutable.h"

#include "app/PatchLayout.h"
#include "tools/pack/AreaWriter.h"

#include <algorithm>

namespace fuzzing {
namespace {

constexpr std::size_t HeaderSize = 64;
constexpr std::size_t ProgramHeaderSize = 56;
constexpr std::size_t SegmentOffset = 0x1000;

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + std::size_t(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

std::vector<std::uint8_t> MakeGenericExecutable() {
    // The segment begins at 0x1000 and ends 0x100 bytes past the area, which sits 0x10 into it, so
    // the whole area lies within the segment's file bytes.
    const std::size_t segmentSize = GenericAreaOffset - SegmentOffset + patch::AreaSize + 0x100;
    std::vector<std::uint8_t> file(SegmentOffset + segmentSize, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    PutLe(file, 16, 3, 2);  // ET_DYN
    PutLe(file, 18, 62, 2); // x86-64
    // e_version, then e_phoff, e_ehsize, e_phentsize and a single program header.
    PutLe(file, 20, 1, 4);
    PutLe(file, 32, HeaderSize, 8); // program headers right after the header
    PutLe(file, 52, HeaderSize, 2);
    PutLe(file, 54, ProgramHeaderSize, 2);
    PutLe(file, 56, 1, 2);
    const std::size_t ph = HeaderSize;
    PutLe(file, ph, 1, 4);     // PT_LOAD
    PutLe(file, ph + 4, 6, 4); // readable and writable: initialised data
    // p_offset, p_vaddr and p_paddr are all 0x1000, and file and memory sizes match.
    PutLe(file, ph + 8, SegmentOffset, 8);
    PutLe(file, ph + 16, SegmentOffset, 8);
    PutLe(file, ph + 24, SegmentOffset, 8);
    PutLe(file, ph + 32, segmentSize, 8);
    PutLe(file, ph + 40, segmentSize, 8);
    PutLe(file, ph + 48, 0x1000, 8);
    const std::vector<std::uint8_t> area = pack::MakeBaseArea();
    std::copy(area.begin(), area.end(), file.begin() + std::ptrdiff_t(GenericAreaOffset));
    return file;
}

} // namespace fuzzing
