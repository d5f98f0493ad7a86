// Finding the patch area in an executable file, on a real build that links
// the area and on copies of it damaged in one way each.

#include "tools/pack/ExecutableArea.h"
#include "app/PatchLayout.h"
#include "tools/pack/PackError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the whole probe executable, whose path the build supplies in VARNEX_PROBE. A file that
// cannot be opened gives an empty vector, not an error, and the size assertion in the first test
// then catches it.
std::vector<std::uint8_t> ProbeBytes() {
    std::ifstream in(VARNEX_PROBE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the offset of the first copy of the marker text. When the text is absent, std::search
// returns end(), so the result equals file.size().
std::size_t MarkerAt(const std::vector<std::uint8_t>& file) {
    const std::string marker = "[Programmed by Vesk]";
    return std::size_t(std::search(file.begin(), file.end(), marker.begin(), marker.end()) - file.begin());
}

// Clears the writable flag of every loadable segment (64-bit ELF).
void MakeSegmentsReadOnly(std::vector<std::uint8_t>& file) {
    // Reads `width` bytes starting at `at` as a little-endian unsigned value. For example, bytes
    // 0x40 0x00 read at width 2 give 64.
    const auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            v |= std::uint64_t(file[at + std::size_t(i)]) << (8 * i);
        }
        return v;
    };
    // In a 64-bit ELF header these offsets hold the program header table's file offset, the size
    // of one table entry and the number of entries.
    const std::uint64_t phoff = le(32, 8), phentsize = le(54, 2), phnum = le(56, 2);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::size_t ph = std::size_t(phoff + i * phentsize);
        // Type 1 is PT_LOAD, a loadable segment. Its flags word follows at +4, and bit value 2 in
        // it is PF_W. Clearing that bit leaves the patch area inside a segment the loader maps
        // read-only.
        if (le(ph, 4) == 1) {
            file[ph + 4] &= static_cast<std::uint8_t>(~2u);
        }
    }
}

} // namespace

TEST(ExecutableArea, FindsTheLinkedAreaAndConfirmsItByTheKeyword) {
    auto file = ProbeBytes();
    // The probe must be larger than one whole patch area, or the offsets below would point past
    // its end.
    ASSERT_GT(file.size(), patch::AreaSize);
    const std::size_t marker = MarkerAt(file);
    EXPECT_EQ(pack::LocatePatchArea(file, "probe"), marker);
    // The star byte is the one the packer changes, so the search must not depend on its value.
    file[marker + patch::MarkerStarOffset] = '*';
    EXPECT_EQ(pack::LocatePatchArea(file, "probe"), marker) << "a packaged copy is found again";
}

TEST(ExecutableArea, RefusesFilesWithoutExactlyOneAreaInInitialisedData) {
    struct Case {
        const char* Name;
        void (*Damage)(std::vector<std::uint8_t>&);
        const char* Expected; // part of the message
    };
    // Each case damages a fresh copy of the probe in one way. LocatePatchArea must then throw
    // PackError with a message containing Expected. If it returns normally, the case fails.
    const Case cases[] = {
        {"not ELF", [](auto& f) { f[1] = 'X'; }, "not a 64-bit little-endian ELF"},
        {"32-bit ELF", [](auto& f) { f[4] = 1; }, "not a 64-bit little-endian ELF"},
        {"too short", [](auto& f) { f.resize(40); }, "not a 64-bit little-endian ELF"},
        {"no marker", [](auto& f) { f[MarkerAt(f) + 3] = 'x'; }, "no patch area"},
        {"second marker",
         [](auto& f) {
             const std::string marker = "[Programmed by Vesk]";
             // Appending at the end leaves the linked marker in place, so the file holds the
             // marker twice.
             f.insert(f.end(), marker.begin(), marker.end());
         },
         "2 times"},
        {"keyword changed", [](auto& f) { f[MarkerAt(f) + patch::TableKeyword.Offset] = 'f'; },
         "no whole patch area"},
        {"area cut short", [](auto& f) { f.resize(MarkerAt(f) + patch::AreaSize - 1); },
         "no whole patch area"},
        {"read-only data", MakeSegmentsReadOnly, "outside the initialised data"},
        // Packaging writes the value digits only; a slot whose NUL or key
        // is gone would read the packed value back as something else.
        {"switch entry without its NUL",
         [](auto& f) {
             const auto& slot = patch::SlotOf(patch::Switch::Language);
             // Offsets are relative to the marker. slot.Offset + slot.Size - 1 is the slot's last
             // byte, its terminating NUL.
             f[MarkerAt(f) + slot.Offset + slot.Size - 1] = '0';
         },
         "LANGUAGE entry"},
        {"switch key cut short",
         [](auto& f) { f[MarkerAt(f) + patch::SlotOf(patch::Switch::N2oMessage).Offset + 2] = 0; },
         "N2OMESSAGE entry"},
        {"image entry key changed", [](auto& f) { f[MarkerAt(f) + patch::BinSizeEntryOffset(3)] = 'b'; },
         "BIN_SIZE3 entry"},
    };
    // Each case rereads the probe, so damage from one case never carries into the next.
    for (const auto& c : cases) {
        auto file = ProbeBytes();
        c.Damage(file);
        try {
            pack::LocatePatchArea(file, "probe");
            ADD_FAILURE() << c.Name << ": accepted";
        } catch (const pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos)
                << c.Name << ": " << e.what();
        }
    }
}
