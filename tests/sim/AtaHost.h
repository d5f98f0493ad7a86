#pragma once

// The host's side of an IDE channel for the tests: register accesses
// through a machine's port space, the status waits a driver makes, and the
// register sequences of the drive's flash-access mode as the driver issues
// them. Written from the protocol's statement, not from the simulator's code.

#include "sim/PortSpace.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace simtest {

// Register offsets from a channel's base.
enum Reg : std::uint16_t {
    Data = 0,
    ErrorFeatures = 1,
    SectorCount = 2,
    SectorNumber = 3,
    CylinderLow = 4,
    CylinderHigh = 5,
    DriveHead = 6,
    StatusCommand = 7,
};
inline constexpr std::uint16_t ControlOffset = 0x206;

struct PacketReply {
    bool Completed = false;  // BSY cleared without DRQ at the end
    std::uint8_t Status = 0; // after the command
    std::uint8_t Error = 0;
    std::uint8_t Reason = 0; // interrupt reason (sector count) at the end
    std::vector<std::uint8_t> Data;
    std::vector<std::uint32_t> Blocks; // byte count of each DRQ block
};

class AtaHost {
public:
    AtaHost(sim::PortSpace& ports, std::uint16_t base, std::uint8_t select)
        : Ports(ports), Base(base), Select(select) {}

    std::uint8_t In(Reg reg) { return Ports.In8(static_cast<std::uint16_t>(Base + reg)); }
    void Out(Reg reg, std::uint8_t value) { Ports.Out8(static_cast<std::uint16_t>(Base + reg), value); }
    std::uint8_t AltStatus() { return Ports.In8(static_cast<std::uint16_t>(Base + ControlOffset)); }
    void DeviceControl(std::uint8_t value) {
        Ports.Out8(static_cast<std::uint16_t>(Base + ControlOffset), value);
    }
    std::uint16_t InData() { return Ports.In16(Base); }
    void OutData(std::uint16_t value) { Ports.Out16(Base, value); }

    void SelectDevice() { Out(DriveHead, Select); }
    // One poll: device select, then status. True once (status & mask) == 0,
    // within `polls` polls.
    bool WaitClear(std::uint8_t mask, int polls = 2001);
    bool WaitEqual(std::uint8_t value, int polls = 2001);
    void Command(std::uint8_t opcode) { Out(StatusCommand, opcode); }

    std::vector<std::uint16_t> ReadWords(std::size_t count);
    // A PACKET command with `limit` in the byte count registers (PIO), data in.
    PacketReply PacketIn(std::span<const std::uint8_t> cdb, std::uint16_t limit = 0x0C00);
    // IDENTIFY PACKET DEVICE: the 256 words, or nothing when no data came.
    std::optional<std::vector<std::uint16_t>> IdentifyPacketDevice();
    // SET FEATURES; the status after it.
    std::uint8_t SetFeatures(std::uint8_t feature, std::uint8_t count);

    // The flash-access mode, as the driver enters, addresses, strobes and
    // leaves it.
    bool EnterFlashMode();
    void LeaveFlashMode(std::uint8_t how = 0x04);
    bool AddressPhase(std::uint32_t address);
    std::optional<std::uint8_t> ReadMemory(std::uint32_t address);
    bool WriteMemory(std::uint32_t address, std::uint8_t data);
    // The JEDEC command cycles: AAh, 55h, then `command` (normal or
    // alternate unlock addresses).
    bool FlashCommand(std::uint8_t command, bool alternate = false);

private:
    static std::uint8_t Bank16(std::uint32_t address) {
        return static_cast<std::uint8_t>(((address >> 16) & 1) << 7);
    }

    sim::PortSpace& Ports;
    std::uint16_t Base;
    std::uint8_t Select;
};

} // namespace simtest
