#pragma once

// The driver's request interface as the program sends it: the request codes
// of both driver builds and the layouts of the request blocks (little-endian,
// fields in order).

#include <cstddef>
#include <cstdint>

namespace zrz {

// CTL_CODE(0x9500, 0x900 + n, METHOD_BUFFERED, FILE_ANY_ACCESS).
constexpr std::uint32_t NtCode(std::uint32_t n) {
    return 0x95002400u + 4u * n;
}

// A request with its NT code and the code the 9x VxD takes in its place
// (0 where the VxD has none).
struct RequestCode {
    std::uint32_t Nt;
    std::uint32_t Vxd;
};

inline constexpr RequestCode ReadPortRequest{NtCode(0), 0};
inline constexpr RequestCode WritePortRequest{NtCode(1), 0};
inline constexpr RequestCode ChangeDeviceRequest{NtCode(5), 0x1009};
inline constexpr RequestCode ReadFlashMemRequest{NtCode(7), 0x100A};
inline constexpr RequestCode WriteOneSectorRequest{NtCode(9), 0x1006};
inline constexpr RequestCode IdentifyFlashRequest{NtCode(10), 0x100B};
inline constexpr RequestCode EraseChipRequest{NtCode(11), 0x100C};
inline constexpr RequestCode SoftResetRequest{NtCode(13), 0x100F};
inline constexpr RequestCode LoadUnitRequest{NtCode(14), 0x100E};
inline constexpr RequestCode AtapiIdentifyRequest{NtCode(15), 0x1010};
inline constexpr RequestCode SetFeaturesRequest{NtCode(16), 0x1011};
inline constexpr RequestCode WriteNonBlockRequest{NtCode(17), 0x1012};
inline constexpr RequestCode IdentifyNoWaitRequest{NtCode(18), 0x1013};
inline constexpr RequestCode ReadOneSectorRequest{NtCode(23), 0x1018};
// The VxD's requests without an NT counterpart.
inline constexpr std::uint32_t VxdReadPciConfig = 0x1000;
inline constexpr std::uint32_t VxdWritePciConfig = 0x1001;
inline constexpr std::uint32_t VxdStopCdrom = 0x1003;
inline constexpr std::uint32_t VxdRestartCdrom = 0x1004;

// Page write, byte-program write and 256-byte read.
struct FlashBlock {
    std::uint32_t StartAddress;
    std::uint32_t Unused;
    std::uint8_t Data[128];
    // A 32-bit caller's buffer for the 256-byte read. A pointer of this
    // process does not fit, so this driver returns the bytes in its reply
    // (SectorReply) instead and the field stays 0.
    std::uint32_t Destination;
};
static_assert(sizeof(FlashBlock) == 140);

// The reply of the 256-byte read.
struct SectorReply {
    std::uint32_t Result;
    std::uint8_t Data[256];
};
static_assert(sizeof(SectorReply) == 260);

// Probe and IDENTIFY PACKET DEVICE: 512 data bytes, then the result and the
// kind of device found (probe only).
struct ProbeBlock {
    std::uint8_t Data[512];
    std::uint32_t Result;
    std::uint32_t Kind;
};
static_assert(sizeof(ProbeBlock) == 520);

inline constexpr std::uint32_t KindNothing = 0;
inline constexpr std::uint32_t KindAtaDisk = 1;
inline constexpr std::uint32_t KindAtapi = 2;

// Flash identify and chip erase.
struct FlashIdRequest {
    std::uint32_t Maker;
    std::uint32_t Device;
    std::uint32_t Flag;
    std::uint32_t Result;
};
static_assert(sizeof(FlashIdRequest) == 16);

// The eight ATA positions: p = 2 x channel + (0 master, 1 slave).
struct Position {
    std::uint16_t BasePort;
    std::uint8_t Select;
};
inline constexpr Position Positions[8] = {{0x1F0, 0xA0}, {0x1F0, 0xB0}, {0x170, 0xA0}, {0x170, 0xB0},
                                          {0x1E8, 0xA0}, {0x1E8, 0xB0}, {0x168, 0xA0}, {0x168, 0xB0}};

} // namespace zrz
