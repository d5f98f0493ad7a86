// Reading a packaging profile, packing it into a generic executable and
// dumping the packed copy, as `varnex-pack` and `varnex-pack --dump` do.
//
// Input: the profile's JSON text, a NUL, then the four firmware files the
// profile may name, a.bin to d.bin, each as a 3-byte size (below 2 MiB +
// 8 KiB), a 2-byte pattern length and the pattern (a sample firmware image,
// say), repeated to fill the size. Beside them lie link.bin, a link to a file outside the profile's
// folder, and up/, a link to the folder above.
//
// Beyond "no crash": a profile is refused with a PackError or read; a read
// profile never takes a file from outside its folder; a profile that passes
// the checks is refused without a change to the executable (an image that
// would repeat the marker) or packs into a copy whose area is found again
// at its place and
// whose dump shows exactly what the profile holds (texts, handshake,
// switches, images back to back, accepted drives as INQUIRY reports them,
// the SHA-256 of every firmware file).

#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"
#include "fuzz/support/ExpectedDump.h"
#include "fuzz/support/GenericExecutable.h"
#include "fuzz/support/ScratchFolder.h"
#include "sim/fileio/SafeFile.h"
#include "tools/pack/AreaDump.h"
#include "tools/pack/AreaWriter.h"
#include "tools/pack/ExecutableArea.h"
#include "tools/pack/PackError.h"
#include "tools/pack/ProfileReader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaxFirmwareSize = patch::ImageAreaSize + 8192;

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Folders {
    fs::path Root = fuzzing::FreshFolder("pack");
    fs::path Outside = Root / "outside.bin";
    fileio::FileId OutsideId;
    Folders() {
        WriteFile(Outside, std::vector<std::uint8_t>(4096, 0xEE));
        OutsideId = fileio::ReadRegularFile(Outside, 1 << 20).Id;
    }
};

const Folders& Scratch() {
    static const Folders folders;
    return folders;
}

fs::path WriteProfileFolder(fuzzing::ByteReader& in) {
    const fs::path folder = Scratch().Root / "profile";
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        const std::size_t size = in.U24() % (MaxFirmwareSize + 1);
        const auto pattern = in.Take(in.U16());
        std::vector<std::uint8_t> bytes(size, 0);
        for (std::size_t i = 0; i < size && !pattern.empty(); ++i) {
            bytes[i] = pattern[i % pattern.size()];
        }
        WriteFile(folder / name, bytes);
    }
    fs::create_symlink("../outside.bin", folder / "link.bin");
    fs::create_directory_symlink("..", folder / "up");
    return folder;
}

const std::vector<std::uint8_t>& Generic() {
    static const std::vector<std::uint8_t> file = fuzzing::MakeGenericExecutable();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* nul = std::find(data, data + size, std::uint8_t{0});
    const std::string json(reinterpret_cast<const char*>(data), std::size_t(nul - data));
    const std::size_t used = std::min(size, json.size() + 1);
    fuzzing::ByteReader in(data + used, size - used);
    const fs::path folder = WriteProfileFolder(in);

    pack::PackProfile profile;
    try {
        profile = pack::ParseProfile(json, folder);
    } catch (const pack::PackError&) {
        return 0;
    }
    for (const pack::ProfileImage& image : profile.Images) {
        FUZZ_EXPECT(!(image.SourceId == Scratch().OutsideId), "no firmware comes from outside the folder");
    }
    try {
        pack::ValidateProfile(profile);
    } catch (const pack::PackError&) {
        return 0;
    }

    static std::vector<std::uint8_t> copy;
    copy = Generic();
    const std::size_t offset = pack::LocatePatchArea(copy, "generic");
    const patch::MutableAreaView area(copy.data() + offset, patch::AreaSize);
    try {
        pack::WriteProfile(area, profile);
    } catch (const pack::PackError&) {
        // Only the marker may still be refused here: an image whose stored
        // bytes would hold it again. The copy is then left as it was.
        FUZZ_EXPECT(copy == Generic(), "a refused profile leaves the executable as it was");
        return 0;
    }

    std::size_t again = 0;
    try {
        again = pack::LocatePatchArea(copy, "packed");
    } catch (const pack::PackError& error) {
        FUZZ_EXPECT(false, error.what());
    }
    FUZZ_EXPECT(again == offset, "the packed copy's area is found where it was");
    const nlohmann::json dumped = nlohmann::json::parse(pack::DumpArea(area).dump());
    const nlohmann::json expected = fuzzing::ExpectedDump(profile, {});
    if (dumped != expected) {
        std::fprintf(stderr, "dumped:   %s\nexpected: %s\n", dumped.dump().c_str(), expected.dump().c_str());
    }
    FUZZ_EXPECT(dumped == expected, "the packed copy reads back as packed");
    return 0;
}
