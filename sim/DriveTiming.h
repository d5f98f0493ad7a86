#pragma once

// How long a simulated drive takes, in virtual nanoseconds. Figures of an
// ATAPI DVD writer on a PIO mode 4 channel.

#include <cstdint>

namespace sim::timing {

// Command phase and status phase of any command.
inline constexpr std::uint64_t CommandOverheadNs = 150'000;
// Data phase: about 16.6 MB/s.
inline constexpr std::uint64_t NsPerDataByte = 60;
// Opening or closing the tray when the host does not ask for an immediate return.
inline constexpr std::uint64_t TrayMotionNs = 1'500'000'000;
// Spinning the disc down.
inline constexpr std::uint64_t SpindleStopNs = 400'000'000;
// Stopping a background format: the drive writes its format state first.
inline constexpr std::uint64_t FormatStopNs = 1'000'000'000;

inline constexpr std::uint64_t Milliseconds(std::uint32_t ms) {
    return std::uint64_t{ms} * 1'000'000;
}

} // namespace sim::timing
