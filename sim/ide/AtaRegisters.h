#pragma once

// The ATA task file as the host reaches it: register offsets from a
// channel's base port, the status and device-control bits, and the values a
// device leaves after a reset. Names follow the ATA standard.

#include <cstdint>

namespace sim::ide {

// Offsets from the channel's command block base.
enum class AtaRegister : std::uint8_t {
    Data = 0,
    ErrorFeatures = 1, // read: Error, write: Features
    SectorCount = 2,   // ATAPI: interrupt reason on read
    SectorNumber = 3,
    CylinderLow = 4, // ATAPI: byte count, low byte
    CylinderHigh = 5,
    DriveHead = 6,
    StatusCommand = 7, // read: Status, write: Command
};

// The control block register: alternate status (read), device control (write).
inline constexpr std::uint16_t ControlBlockOffset = 0x206;

namespace status {
inline constexpr std::uint8_t Bsy = 0x80;  // busy
inline constexpr std::uint8_t Drdy = 0x40; // device ready
inline constexpr std::uint8_t Df = 0x20;   // device fault
inline constexpr std::uint8_t Dsc = 0x10;  // seek complete
inline constexpr std::uint8_t Drq = 0x08;  // data request
inline constexpr std::uint8_t Err = 0x01;
} // namespace status

namespace error {
inline constexpr std::uint8_t Icrc = 0x80; // interface CRC error
inline constexpr std::uint8_t Abrt = 0x04; // command aborted
inline constexpr std::uint8_t DiagnosticPassed = 0x01;
} // namespace error

namespace control {
inline constexpr std::uint8_t Srst = 0x04; // software reset of both devices
inline constexpr std::uint8_t Nien = 0x02; // interrupts off
} // namespace control

// DEV, bit 4 of the drive/head register: 0 master, 1 slave.
inline constexpr std::uint8_t DeviceBit = 0x10;

// What the host finds after a reset: the packet device's signature in the
// cylinder registers (ATAPI 14h/EBh), zero for a disk.
inline constexpr std::uint8_t AtapiSignatureLow = 0x14;
inline constexpr std::uint8_t AtapiSignatureHigh = 0xEB;

// ATAPI interrupt reason (sector count register during a PACKET command).
namespace reason {
inline constexpr std::uint8_t CoD = 0x01; // command packet, not data
inline constexpr std::uint8_t Io = 0x02;  // towards the host
} // namespace reason

} // namespace sim::ide
