/*
 * Models one IDE channel: which ports it decodes, which device position is selected, and how much
 * bus time each access takes. Every access takes the channel's lock and charges one cycle through
 * BusCycle. It then goes to the present device at the selected position, or yields the
 * empty-channel values chosen by Answers and ReadFromNobody. Byte accesses to the command and
 * control blocks go through In8 and Out8, and data-register words through InData and OutData.
 * Task-file writes reach both present devices, and each device is told whether it is the selected
 * one.
 */
#include "sim/ide/IdeChannel.h"

#include "sim/VirtualClock.h"
#include "sim/ide/IdeTiming.h"

#include <algorithm>

namespace sim::ide {

IdeChannel::IdeChannel(std::uint8_t index, bool decoded, VirtualClock& clock)
    : Index(index), Decoded(decoded), Clock(clock) {}

IdeChannel::~IdeChannel() = default;

void IdeChannel::Attach(IdePosition position, std::unique_ptr<TaskFile> device) {
    // Master uses slot 0 and any other position slot 1. Attaching to a filled slot destroys the
    // device that was there.
    Devices[position == IdePosition::Master ? 0 : 1] = std::move(device);
}

bool IdeChannel::HasDevice(IdePosition position) const {
    return Devices[position == IdePosition::Master ? 0 : 1] != nullptr;
}

bool IdeChannel::Decodes(std::uint16_t port) const {
    // The command block is Base() to Base()+7, and the control block is the single port
    // Base()+ControlBlockOffset.
    return (port >= Base() && port <= Base() + 7) || port == Base() + ControlBlockOffset;
}

std::uint64_t IdeChannel::BusCycle() {
    // Bus time never runs backwards. A cycle starts at the later of the caller's clock and the end
    // of the previous cycle. With BusNs 1000 and the caller at 700, the cycle ends at 1600 and the
    // caller's clock moves to 1600.
    BusNs = std::max(Clock.NowNanoseconds(), BusNs) + timing::PortAccessNs;
    Clock.AdvanceTo(BusNs);
    return BusNs;
}

TaskFile* IdeChannel::DeviceAt(std::size_t position) const {
    TaskFile* device = Devices[position].get();
    // A device that is attached but reports itself not present is treated as absent.
    return device && device->Present() ? device : nullptr;
}

bool IdeChannel::Answers() const {
    // Without decoding and without any present device, reads float.
    return Decoded || DeviceAt(0) || DeviceAt(1);
}

std::uint8_t IdeChannel::ReadFromNobody(AtaRegister reg) const {
    // The drive/head register echoes the last value written only while some present device sits on
    // the channel.
    if (reg == AtaRegister::DriveHead && (DeviceAt(0) || DeviceAt(1))) {
        return DriveHead;
    }
    return 0x00;
}

std::uint8_t IdeChannel::In8(std::uint16_t port) {
    std::lock_guard guard(Lock);
    const std::uint64_t now = BusCycle();
    if (!Answers()) {
        return 0xFF;
    }
    TaskFile* device = DeviceAt(Selected);
    if (port == Base() + ControlBlockOffset) {
        // The control-block port reads the selected device's alternate status, or 00h when that
        // position is empty.
        return device ? device->ReadAlternateStatus(now) : 0x00;
    }
    // The offsets 0 to 7 from Base() map directly onto the register numbers.
    const auto reg = static_cast<AtaRegister>(port - Base());
    return device ? device->Read(reg, now) : ReadFromNobody(reg);
}

void IdeChannel::Out8(std::uint16_t port, std::uint8_t value) {
    std::lock_guard guard(Lock);
    const std::uint64_t now = BusCycle();
    if (port == Base() + ControlBlockOffset) {
        // Device control goes to every present device, selected or not.
        for (std::size_t i = 0; i < Devices.size(); ++i) {
            if (TaskFile* device = DeviceAt(i)) {
                device->WriteDeviceControl(value, now);
            }
        }
        return;
    }
    const auto reg = static_cast<AtaRegister>(port - Base());
    if (reg == AtaRegister::Data) {
        return; // the data register moves words only
    }
    if (reg == AtaRegister::DriveHead) {
        // The DEV bit is recorded even when no device sits at that position, so later reads go to
        // ReadFromNobody.
        Selected = (value & DeviceBit) ? 1 : 0;
        DriveHead = value;
    }
    // Both devices see every task-file write; only the selected one takes a command.
    for (std::size_t i = 0; i < Devices.size(); ++i) {
        if (TaskFile* device = DeviceAt(i)) {
            device->Write(reg, value, i == Selected, now);
        }
    }
}

std::uint16_t IdeChannel::InData() {
    std::lock_guard guard(Lock);
    const std::uint64_t now = BusCycle();
    if (!Answers()) {
        return 0xFFFF;
    }
    TaskFile* device = DeviceAt(Selected);
    // A decoded channel whose selected position is empty reads 0000h.
    return device ? device->ReadData(now) : 0x0000;
}

void IdeChannel::OutData(std::uint16_t value) {
    std::lock_guard guard(Lock);
    const std::uint64_t now = BusCycle();
    // A word written to an empty position is dropped, but it still costs one bus cycle.
    if (TaskFile* device = DeviceAt(Selected)) {
        device->WriteData(value, now);
    }
}

} // namespace sim::ide
