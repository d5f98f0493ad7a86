#include "sim/ide/PacketTransfer.h"

namespace sim::ide {
namespace {

std::uint32_t Be16(std::span<const std::uint8_t, 12> cdb, std::size_t i) {
    return std::uint32_t{cdb[i]} << 8 | cdb[i + 1];
}

std::uint32_t Be24(std::span<const std::uint8_t, 12> cdb, std::size_t i) {
    return std::uint32_t{cdb[i]} << 16 | Be16(cdb, i + 1);
}

PacketTransfer Out(std::uint32_t length) {
    return length == 0 ? PacketTransfer{Direction::None, 0} : PacketTransfer{Direction::Out, length};
}

} // namespace

PacketTransfer PacketTransferOf(std::span<const std::uint8_t, 12> cdb) {
    switch (cdb[0]) {
    case 0x00: // TEST UNIT READY
    case 0x1B: // START STOP UNIT
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
    case 0x35: // SYNCHRONIZE CACHE
    case 0x5B: // CLOSE TRACK/SESSION
        return {Direction::None, 0};
    case 0x3B: // WRITE BUFFER: parameter list length
        return Out(Be24(cdb, 6));
    case 0x55: // MODE SELECT (10)
        return Out(Be16(cdb, 7));
    case 0xDF: // vendor: the handshake block written back is 128 bytes
        if (cdb[1] == 0x00 && cdb[2] == 0x0A && cdb[3] == 0x01) {
            return Out(128);
        }
        return {};
    case 0xF2: // vendor loader: a chunk and its sum go out; start and finish move nothing
        if (cdb[1] == 0x03) {
            return Out(Be16(cdb, 8));
        }
        if (cdb[1] == 0x01 || cdb[1] == 0x04) {
            return {Direction::None, 0};
        }
        return {};
    default:
        return {};
    }
}

} // namespace sim::ide
