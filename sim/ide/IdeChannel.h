#pragma once

// One IDE channel: its command block (base .. base+7) and its control block
// (base+206h), the two positions on its cable, and the bus time of its
// accesses. Thread-safe: each access is one bus cycle under the channel's
// lock, and moves the calling thread's time on by the cycle's length.
//
// What the host reads where no device answers, as measured on QEMU's PIIX:
// a channel that nothing decodes floats (FFh); a channel the controller
// decodes, or whose other position holds a device, reads 00h, except that
// its drive/head register gives back what was written when a device sits
// on the other position.

#include "sim/MachineConfig.h"
#include "sim/ide/TaskFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace sim {
class VirtualClock;
}

namespace sim::ide {

class IdeChannel {
public:
    static constexpr std::array<std::uint16_t, 4> BasePorts{0x1F0, 0x170, 0x1E8, 0x168};

    IdeChannel(std::uint8_t index, bool decoded, VirtualClock& clock);
    ~IdeChannel();

    void Attach(IdePosition position, std::unique_ptr<TaskFile> device);
    bool HasDevice(IdePosition position) const;

    std::uint16_t Base() const { return BasePorts[Index]; }
    // True for the ports of this channel's two blocks.
    bool Decodes(std::uint16_t port) const;
    bool IsDataPort(std::uint16_t port) const { return port == Base(); }

    std::uint8_t In8(std::uint16_t port);
    void Out8(std::uint16_t port, std::uint8_t value);
    std::uint16_t InData();
    void OutData(std::uint16_t value);

private:
    std::uint64_t BusCycle();
    TaskFile* DeviceAt(std::size_t position) const;
    bool Answers() const;
    std::uint8_t ReadFromNobody(AtaRegister reg) const;

    std::uint8_t Index;
    bool Decoded;
    VirtualClock& Clock;
    std::mutex Lock;
    std::uint64_t BusNs = 0;
    std::array<std::unique_ptr<TaskFile>, 2> Devices;
    std::size_t Selected = 0; // DEV of the last drive/head write
    std::uint8_t DriveHead = 0x00;
};

} // namespace sim::ide
