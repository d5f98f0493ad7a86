#pragma once

// One simulated ATAPI optical drive: answers MMC and the vendor update
// commands as the hardware does. Each drive has its own lock, so several
// workers may talk to several drives at once.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

namespace sim {

enum class Direction : std::uint8_t { None, In, Out };

// One command block as it reaches the drive.
struct ScsiRequest {
    std::span<const std::uint8_t> Cdb; // 6, 10 or 12 bytes
    Direction Dir = Direction::None;
    std::uint8_t* Data = nullptr; // In: the drive writes here; Out: it reads
    std::uint32_t Length = 0;     // requested transfer length
    std::uint32_t TimeoutSeconds = 0;
};

// What the initiator sees afterwards.
struct ScsiResult {
    // false: the command never completed on the bus (the device disappeared,
    // or it outlived TimeoutSeconds and was aborted); Status and Sense are
    // then meaningless.
    bool Delivered = false;
    bool TimedOut = false;
    std::uint8_t Status = 0;                  // 0x00 GOOD, 0x02 CHECK CONDITION
    std::array<std::uint8_t, 18> Sense{};     // fixed format, valid for CHECK CONDITION
    std::uint32_t Transferred = 0;            // bytes actually moved
};

class OpticalDrive {
public:
    virtual ~OpticalDrive() = default;

    // Runs one command; advances the machine's virtual clock by the time the
    // drive takes and writes one trace line.
    virtual ScsiResult Execute(const ScsiRequest& request) = 0;
};

} // namespace sim
