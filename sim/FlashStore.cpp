/*
 * Keeps one drive's non-volatile state in two files in the state directory, both named from the
 * drive letter: the raw flash image and a JSON object of three firmware counters. A missing image
 * file is replaced by the sample image of the configured identity, which is saved at once; a
 * missing counter file means all counters are zero. Every other read failure becomes a
 * MachineError naming the file, and both saves go through WriteFileAtomically.
 */
#include "sim/FlashStore.h"

#include "firmware/SampleFirmware.h"
#include "sim/MachineError.h"
#include "sim/MachineFileFields.h"
#include "sim/fileio/SafeFile.h"
#include "sim/fileio/StrictJson.h"

#include <nlohmann/json.hpp>

namespace sim {
namespace {

// Three counters; anything much larger is not a counter file.
constexpr std::uintmax_t MaxCounterFileSize = 64 * 1024;

} // namespace

FlashStore::FlashStore(const std::filesystem::path& stateDirectory, char letter)
    : ImageFile(ImagePath(stateDirectory, letter)), CounterFile(CounterPath(stateDirectory, letter)) {}

std::filesystem::path FlashStore::ImagePath(const std::filesystem::path& stateDirectory, char letter) {
    // The letter is used exactly as given, so letter 'C' gives drive-C.flash in the state
    // directory.
    return stateDirectory / (std::string("drive-") + letter + ".flash");
}

std::filesystem::path FlashStore::CounterPath(const std::filesystem::path& stateDirectory, char letter) {
    return stateDirectory / (std::string("drive-") + letter + ".json");
}

std::vector<std::uint8_t> FlashStore::LoadImage(const DriveConfig& config) const {
    fileio::FileContents contents =
        fileio::ReadRegularFile(ImageFile, config.FlashSize, fileio::Links::Refuse);
    // Only Missing recovers; TooLarge gets its own message quoting the flash size, and the
    // remaining failures fall through to the throw below, which appends the reader's own Problem
    // text.
    switch (contents.Failure) {
    case fileio::ReadFailure::None:
        return std::move(contents.Bytes);
    case fileio::ReadFailure::Missing: {
        // Saved before returning, so the next run reads these bytes instead of building the sample
        // image again.
        std::vector<std::uint8_t> image = firmware::MakeSampleImage(
            {config.Vendor, config.Product, config.FirmwareRevision}, config.FirmwareSize);
        SaveImage(image);
        return image;
    }
    case fileio::ReadFailure::TooLarge:
        throw MachineError(ImageFile.string() + ": larger than the drive's flash (" +
                           std::to_string(config.FlashSize) + " bytes)");
    case fileio::ReadFailure::NotRegularFile:
    case fileio::ReadFailure::OutsideFolder:
    case fileio::ReadFailure::CannotRead:
        break;
    }
    throw MachineError(ImageFile.string() + " " + contents.Problem);
}

void FlashStore::SaveImage(std::span<const std::uint8_t> image) const {
    WriteFileAtomically(ImageFile,
                        std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

DriveCounters FlashStore::LoadCounters() const {
    DriveCounters counters;
    const fileio::FileContents contents =
        fileio::ReadRegularFile(CounterFile, MaxCounterFileSize, fileio::Links::Refuse);
    // A drive seen for the first time has no counter file yet and starts with every counter at
    // zero.
    if (contents.Failure == fileio::ReadFailure::Missing) {
        return counters;
    }
    // Messages name the file relative to the machine directory, e.g. state/drive-C.json.
    const std::string name = "state/" + CounterFile.filename().string();
    if (!contents) {
        throw MachineError(name + " " + contents.Problem);
    }
    const fileio::JsonDocument document = fileio::ParseStrictJson(contents.Bytes);
    if (!document) {
        throw MachineError(name + ": " + document.Problem);
    }
    ObjectReader reader(document.Value, "", name);
    // Each key may be absent and then reads as 0; the upper bound 0xFFFFFFFF keeps the value
    // within the uint32_t field.
    counters.Commits = reader.Integer("commits", 0, 0xFFFFFFFFu, 0);
    counters.BootBlockWrites = reader.Integer("boot_block_writes", 0, 0xFFFFFFFFu, 0);
    counters.HandshakesAccepted = reader.Integer("handshakes_accepted", 0, 0xFFFFFFFFu, 0);
    reader.Finish();
    return counters;
}

void FlashStore::SaveCounters(const DriveCounters& counters) const {
    const nlohmann::json document{{"commits", counters.Commits},
                                  {"boot_block_writes", counters.BootBlockWrites},
                                  {"handshakes_accepted", counters.HandshakesAccepted}};
    // Written indented by two spaces with a trailing newline; the keys match those LoadCounters
    // reads.
    WriteFileAtomically(CounterFile, document.dump(2) + "\n");
}

} // namespace sim
