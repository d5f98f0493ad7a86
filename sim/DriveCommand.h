#pragma once

// One command block as the drive model's handlers see it, and their answer.

#include "sim/ScsiCommand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace sim {

struct DriveCommand {
    std::array<std::uint8_t, 16> Bytes{}; // the CDB, zero past its length
    std::size_t CdbLength = 0;
    Direction Dir = Direction::None;
    std::uint8_t* Data = nullptr;
    std::uint32_t Length = 0;

    DriveCommand(const ScsiRequest& request) : Dir(request.Dir), Data(request.Data), Length(request.Length) {
        CdbLength = std::min(request.Cdb.size(), Bytes.size());
        std::copy_n(request.Cdb.begin(), CdbLength, Bytes.begin());
    }

    std::uint8_t operator[](std::size_t i) const { return Bytes[i]; }
    std::uint8_t Opcode() const { return Bytes[0]; }
    std::uint32_t Be16(std::size_t i) const { return std::uint32_t{Bytes[i]} << 8 | Bytes[i + 1]; }
    std::uint32_t Be24(std::size_t i) const { return std::uint32_t{Bytes[i]} << 16 | Be16(i + 1); }
    std::uint32_t Be32(std::size_t i) const { return std::uint32_t{Bytes[i]} << 24 | Be24(i + 1); }
    std::span<const std::uint8_t> Cdb() const { return {Bytes.data(), CdbLength}; }
};

struct DriveReply {
    bool Delivered = true; // false: no status phase (transport failure, device gone)
    bool Check = false;    // CHECK CONDITION with Sense
    SenseCode Sense{};
    std::uint32_t Transferred = 0;
    std::uint64_t BusyNs = 0; // time beyond the command overhead and the data phase

    static DriveReply Good(std::uint32_t transferred = 0, std::uint64_t busyNs = 0) {
        return {true, false, {}, transferred, busyNs};
    }
    static DriveReply CheckCondition(SenseCode sense) { return {true, true, sense, 0, 0}; }
    static DriveReply NoDevice() { return {false, false, {}, 0, 0}; }
    // The host offered fewer data bytes than the command block announces: the
    // drive waits for data that never comes and the host adapter gives up on
    // the command, as on a real bus.
    static DriveReply DataPhaseError() { return {false, false, {}, 0, 0}; }
};

} // namespace sim
