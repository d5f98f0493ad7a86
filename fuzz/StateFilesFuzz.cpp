// The files a simulated machine keeps its state in, read as they lie and
// written back: a drive's counters (state/drive-X.json), its flash image
// (state/drive-X.flash) and the registry (state/registry.json).
//
// Input: one byte choosing the file (0 counters, 1 registry, 2 flash), then
//   counters: the file's bytes;
//   registry: the file's bytes, a NUL, then a key, a value name and a value
//             separated by NULs, to be set;
//   flash:    the flash size (3 bytes, at least 1,024), then the file's bytes.
//
// Beyond "no crash": a file is refused with a MachineError or read; what
// was read is written and reads back the same, and a second write gives the
// same bytes. A registry value set reads back as set, and every other key
// keeps its values.

#include "fuzz/support/ByteReader.h"
#include "fuzz/support/Expect.h"
#include "fuzz/support/ScratchFolder.h"
#include "sim/FlashStore.h"
#include "sim/MachineError.h"
#include "sim/Registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameCounters(const sim::DriveCounters& a, const sim::DriveCounters& b) {
    return a.Commits == b.Commits && a.BootBlockWrites == b.BootBlockWrites &&
           a.HandshakesAccepted == b.HandshakesAccepted;
}

void Counters(const fs::path& state, std::span<const std::uint8_t> file) {
    const sim::FlashStore store(state, 'D');
    WriteFile(sim::FlashStore::CounterPath(state, 'D'), file);
    sim::DriveCounters counters;
    try {
        counters = store.LoadCounters();
    } catch (const sim::MachineError&) {
        return;
    }
    store.SaveCounters(counters);
    const std::vector<std::uint8_t> written = ReadFile(sim::FlashStore::CounterPath(state, 'D'));
    FUZZ_EXPECT(SameCounters(store.LoadCounters(), counters), "counters read back as written");
    store.SaveCounters(store.LoadCounters());
    FUZZ_EXPECT(ReadFile(sim::FlashStore::CounterPath(state, 'D')) == written,
                "a second write changes nothing");
}

std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string NextText(std::span<const std::uint8_t>& rest) {
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    std::string text(rest.begin(), nul);
    rest = rest.subspan(std::min(rest.size(), text.size() + 1));
    return text;
}

void Registry(const fs::path& state, std::span<const std::uint8_t> input) {
    const std::string file = NextText(input);
    const std::string key = NextText(input);
    const std::string name = NextText(input);
    const std::string value = NextText(input);
    WriteFile(sim::Registry::File(state),
              std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));

    sim::Registry registry(state);
    std::map<std::string, std::map<std::string, std::string>> before;
    try {
        const nlohmann::json document = nlohmann::json::parse(file);
        for (const auto& [k, values] : document.items()) {
            before[k] = registry.Values(k);
        }
    } catch (const sim::MachineError&) {
        return;
    } catch (const nlohmann::json::exception&) {
        // Not JSON: the registry must refuse it too.
        try {
            registry.Values(key);
        } catch (const sim::MachineError&) {
            return;
        }
        FUZZ_EXPECT(false, "a registry file that is not JSON is refused");
    }

    try {
        registry.SetString(key, name, value);
    } catch (const sim::MachineError&) {
        return;
    }
    const std::optional<std::string> read = registry.GetString(key, name);
    FUZZ_EXPECT(read && *read == value, "a value set reads back as set");
    for (const auto& [k, values] : before) {
        if (Folded(k) != Folded(key)) {
            FUZZ_EXPECT(registry.Values(k) == values, "other keys keep their values");
        }
    }
    const std::vector<std::uint8_t> written = ReadFile(sim::Registry::File(state));
    registry.SetString(key, name, value);
    FUZZ_EXPECT(ReadFile(sim::Registry::File(state)) == written,
                "setting the same value again changes nothing");
}

void Flash(const fs::path& state, fuzzing::ByteReader& in) {
    sim::DriveConfig config;
    config.FlashSize = std::max<std::uint32_t>(1024, in.U24());
    config.FirmwareSize = config.FlashSize;
    const auto file = in.Rest();
    WriteFile(sim::FlashStore::ImagePath(state, 'D'), file);
    const sim::FlashStore store(state, 'D');
    std::vector<std::uint8_t> image;
    try {
        image = store.LoadImage(config);
    } catch (const sim::MachineError&) {
        FUZZ_EXPECT(file.size() > config.FlashSize, "only an image larger than the flash is refused");
        return;
    }
    FUZZ_EXPECT(std::equal(image.begin(), image.end(), file.begin(), file.end()), "the flash holds the file");
    store.SaveImage(image);
    FUZZ_EXPECT(store.LoadImage(config) == image, "an image saved reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path state = fuzzing::FreshFolder("state");
    fuzzing::ByteReader in(data, size);
    switch (in.U8() % 3) {
    case 0:
        Counters(state, in.Rest());
        break;
    case 1:
        Registry(state, in.Rest());
        break;
    case 2:
        Flash(state, in);
        break;
    }
    return 0;
}
