#include "sim/FlashStore.h"

#include "firmware/SampleFirmware.h"
#include "sim/MachineError.h"
#include "sim/MachineFileFields.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace sim {

FlashStore::FlashStore(const std::filesystem::path& stateDirectory, char letter)
    : ImageFile(ImagePath(stateDirectory, letter)), CounterFile(CounterPath(stateDirectory, letter)) {}

std::filesystem::path FlashStore::ImagePath(const std::filesystem::path& stateDirectory, char letter) {
    return stateDirectory / (std::string("drive-") + letter + ".flash");
}

std::filesystem::path FlashStore::CounterPath(const std::filesystem::path& stateDirectory, char letter) {
    return stateDirectory / (std::string("drive-") + letter + ".json");
}

std::vector<std::uint8_t> FlashStore::LoadImage(const DriveConfig& config) const {
    std::error_code error;
    if (!std::filesystem::exists(ImageFile, error)) {
        std::vector<std::uint8_t> image = firmware::MakeSampleImage(
            {config.Vendor, config.Product, config.FirmwareRevision}, config.FirmwareSize);
        SaveImage(image);
        return image;
    }
    const auto size = std::filesystem::file_size(ImageFile, error);
    if (error || size > config.FlashSize) {
        throw MachineError(ImageFile.string() + ": larger than the drive's flash (" +
                           std::to_string(config.FlashSize) + " bytes)");
    }
    std::ifstream in(ImageFile, std::ios::binary);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()))) {
        throw MachineError(ImageFile.string() + ": cannot be read");
    }
    return image;
}

void FlashStore::SaveImage(std::span<const std::uint8_t> image) const {
    WriteFileAtomically(ImageFile,
                        std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

DriveCounters FlashStore::LoadCounters() const {
    DriveCounters counters;
    std::ifstream in(CounterFile, std::ios::binary);
    if (!in) {
        return counters;
    }
    const std::string name = "state/" + CounterFile.filename().string();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        throw MachineError(name + ": not valid JSON (" + e.what() + ")");
    }
    ObjectReader reader(document, "", name);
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
    WriteFileAtomically(CounterFile, document.dump(2) + "\n");
}

} // namespace sim
