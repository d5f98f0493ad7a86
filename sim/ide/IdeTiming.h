#pragma once

// How long the IDE side of the simulated machine takes, in virtual
// nanoseconds. Every port access is one bus cycle and moves the calling
// thread's time on by its length, so a driver that busy-polls a status
// register sees a device's busy time pass as it would on a real bus.

#include <cstdint>

namespace sim::ide::timing {

// One register cycle at PIO mode 0 timing (600 ns cycle time), which the
// chipset uses for the 8-bit task-file registers.
inline constexpr std::uint64_t PortAccessNs = 600;
// A configuration cycle through 0xCF8/0xCFC.
inline constexpr std::uint64_t PciAccessNs = 600;

// From a command write to its completion.
inline constexpr std::uint64_t IdentifyNs = 200'000;   // IDENTIFY (PACKET) DEVICE
inline constexpr std::uint64_t SetFeaturesNs = 50'000; // SET FEATURES
inline constexpr std::uint64_t PacketDrqNs = 20'000;   // PACKET until the CDB may be sent (DRQ in 50 us)
inline constexpr std::uint64_t DataBlockNs = 10'000;   // between two DRQ blocks of one packet command

// The flash chip (datasheet typical values of 5 V JEDEC parts).
inline constexpr std::uint64_t ByteProgramNs = 20'000;     // one byte, byte-program parts
inline constexpr std::uint64_t PageLoadNs = 200'000;       // no byte for this long ends a page load
inline constexpr std::uint64_t PageProgramNs = 5'000'000;  // one page, page-write parts
inline constexpr std::uint64_t SectorEraseNs = 25'000'000; // one sector
inline constexpr std::uint64_t ChipEraseNs = 100'000'000;  // the whole chip

} // namespace sim::ide::timing
