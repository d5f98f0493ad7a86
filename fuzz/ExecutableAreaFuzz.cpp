// Finding the patch area in an arbitrary file, packing a profile into what
// was found and dumping it, as varnex-pack does with the executable a user
// hands it.
//
// Input: the file as pieces, each a tag byte and then, for an even tag, a
// 2-byte length and that many bytes, for an odd tag a 3-byte count of zero
// bytes (so a seed can hold an executable's headers and its patch area at
// their real offsets without the megabytes between them); at most 8 MiB.
//
// Beyond "no crash": an area is found only where the marker occurs exactly
// once with a whole area and its keyword behind it; a profile written into
// it is found again at the same place and reads back as written, whatever
// else the area held before.

#include "app/PatchLayout.h"
#include "firmware/SampleFirmware.h"
#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"
#include "fuzz/support/ExpectedDump.h"
#include "tools/pack/AreaDump.h"
#include "tools/pack/AreaWriter.h"
#include "tools/pack/ExecutableArea.h"
#include "tools/pack/PackError.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t MaxFileSize = 8u << 20;
constexpr std::string_view MarkerPrefix = "[Programmed by Vesk";

std::vector<std::uint8_t> AssembleFile(fuzzing::ByteReader& in) {
    std::vector<std::uint8_t> file;
    while (!in.Empty() && file.size() < MaxFileSize) {
        if ((in.U8() & 1) == 0) {
            const auto bytes = in.Take(in.U16());
            file.insert(file.end(), bytes.begin(), bytes.end());
        } else {
            file.resize(std::min(file.size() + in.U24(), MaxFileSize), 0);
        }
    }
    file.resize(std::min(file.size(), MaxFileSize));
    return file;
}

std::size_t MarkerCount(const std::vector<std::uint8_t>& file) {
    std::size_t count = 0;
    for (auto it = file.begin();
         (it = std::search(it, file.end(), MarkerPrefix.begin(), MarkerPrefix.end())) != file.end(); ++it) {
        ++count;
    }
    return count;
}

// A small profile that sets every text, two images and a switch of each
// value, so that any byte the writer leaves alone shows in the dump.
const pack::PackProfile& Profile() {
    static const pack::PackProfile profile = [] {
        pack::PackProfile p;
        p.Title = "Flash Program for TAVO DVD RW PZK-356C";
        p.Model = "TAVO DVD RW PZK-356C";
        p.Version = "v2.1.6";
        p.Contact = "02-5550-0100";
        p.Date = "2004/09/14";
        p.Tag = "00-0A-E4-35-6C-02";
        p.Handshake = true;
        for (std::size_t i = 0; i < patch::SwitchCount; ++i) {
            p.Switches[i] = int(i % 10);
        }
        p.Switches[10] = 0; // USE_ZRZFLASH: the pass-through route
        pack::ProfileImage first;
        first.Source = "first";
        first.Data = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 4096);
        first.NewFw = "RI02";
        first.Accepted = {{"TAVO", "DVD RW PZK-356C", "BY00", "BYZZ"}, {"", "PZK", "", "0Y07"}};
        pack::ProfileImage second;
        second.Source = "second";
        second.Data = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "0Y08"}, 2048);
        second.NewFw = "0Y08";
        second.AnyDrive = true;
        p.Images = {first, second};
        return p;
    }();
    return profile;
}

const nlohmann::json& ExpectedPackedDump() {
    static const nlohmann::json dump = fuzzing::ExpectedDump(Profile(), {});
    return dump;
}

nlohmann::json Reparsed(const nlohmann::ordered_json& dump) {
    return nlohmann::json::parse(dump.dump());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::ByteReader in(data, size);
    std::vector<std::uint8_t> file = AssembleFile(in);

    std::size_t offset = 0;
    try {
        offset = pack::LocatePatchArea(file, "input");
    } catch (const pack::PackError&) {
        return 0;
    }
    FUZZ_EXPECT(MarkerCount(file) == 1, "an area is found only where the marker occurs once");
    FUZZ_EXPECT(std::equal(MarkerPrefix.begin(), MarkerPrefix.end(), file.begin() + std::ptrdiff_t(offset)),
                "the area starts with the marker");
    FUZZ_EXPECT(file.size() - offset >= patch::AreaSize, "a whole area follows the marker");

    // --dump of whatever the file holds.
    const patch::AreaView found(file.data() + offset, patch::AreaSize);
    const nlohmann::ordered_json before = pack::DumpArea(found);
    FUZZ_EXPECT(before["images"].size() <= std::size_t(patch::MaxImages), "at most four images are listed");

    // Packing it, then finding and dumping the copy.
    pack::WriteProfile(patch::MutableAreaView(file.data() + offset, patch::AreaSize), Profile());
    std::size_t again = 0;
    try {
        again = pack::LocatePatchArea(file, "copy");
    } catch (const pack::PackError& error) {
        FUZZ_EXPECT(false, error.what());
    }
    FUZZ_EXPECT(again == offset, "the packed copy's area is found where it was");
    const nlohmann::json packed = Reparsed(pack::DumpArea(found));
    if (packed != ExpectedPackedDump()) {
        std::fprintf(stderr, "packed:   %s\nexpected: %s\n", packed.dump().c_str(),
                     ExpectedPackedDump().dump().c_str());
    }
    FUZZ_EXPECT(packed == ExpectedPackedDump(), "the copy reads back as packed");
    return 0;
}
