#pragma once

// One command block as it reaches a simulated drive, and what comes back:
// the shape of a pass-through request with autosense, whatever transport
// (SPTI, ASPI) carried it.

#include <array>
#include <cstdint>
#include <span>

namespace sim {

enum class Direction {
    None, // no data phase
    In,   // drive to host
    Out,  // host to drive
};

struct ScsiRequest {
    std::span<const std::uint8_t> Cdb; // 6 to 16 bytes; the program always sends 12
    Direction Dir = Direction::None;
    std::uint8_t* Data = nullptr;     // In: filled by the drive; Out: read by the drive
    std::uint32_t Length = 0;         // bytes the host offers or accepts
    std::uint32_t TimeoutSeconds = 0; // 0 = the transport's own limit (no limit here)
};

inline constexpr std::uint8_t StatusGood = 0x00;
inline constexpr std::uint8_t StatusCheckCondition = 0x02;

struct ScsiResult {
    // false: the command did not complete on the bus (transport failure, the
    // device is gone, or it was aborted when its time-out expired).
    bool Delivered = false;
    bool TimedOut = false;
    std::uint8_t Status = StatusGood;
    std::array<std::uint8_t, 18> Sense{}; // fixed format (70h); valid with CHECK CONDITION
    std::uint32_t Transferred = 0;        // data bytes actually moved

    std::uint8_t SenseKey() const { return Sense[2] & 0x0F; }
    std::uint8_t Asc() const { return Sense[12]; }
    std::uint8_t Ascq() const { return Sense[13]; }
};

// A sense triple, as the fault declarations and the drive model use it.
struct SenseCode {
    std::uint8_t Key = 0;
    std::uint8_t Asc = 0;
    std::uint8_t Ascq = 0;

    friend bool operator==(const SenseCode&, const SenseCode&) = default;
};

// Fixed-format sense data (response code 70h, current error) for a triple.
std::array<std::uint8_t, 18> FixedSense(SenseCode code);

} // namespace sim
