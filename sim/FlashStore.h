#pragma once

// Where a drive's non-volatile state lives between runs: the image in its
// flash chip (state/drive-X.flash, the raw bytes) and a few counters kept by
// its firmware (state/drive-X.json). Both are replaced atomically, so a run
// that dies mid-write leaves the previous contents.

#include "sim/MachineConfig.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace sim {

struct DriveCounters {
    std::uint32_t Commits = 0;
    std::uint32_t BootBlockWrites = 0;
    std::uint32_t HandshakesAccepted = 0;
};

class FlashStore {
public:
    FlashStore(const std::filesystem::path& stateDirectory, char letter);

    static std::filesystem::path ImagePath(const std::filesystem::path& stateDirectory, char letter);
    static std::filesystem::path CounterPath(const std::filesystem::path& stateDirectory, char letter);

    // The image in flash; a drive seen for the first time gets the sample
    // image of its configured revision. Throws MachineError.
    std::vector<std::uint8_t> LoadImage(const DriveConfig& config) const;
    void SaveImage(std::span<const std::uint8_t> image) const;

    DriveCounters LoadCounters() const;
    void SaveCounters(const DriveCounters& counters) const;

private:
    std::filesystem::path ImageFile;
    std::filesystem::path CounterFile;
};

} // namespace sim
