#pragma once

// One iSCSI protocol data unit as it travels on a connection without header
// or data digests: the 48-byte basic header segment, any additional header
// segments, and the data segment padded to a multiple of 4 bytes.

#include <array>
#include <cstdint>
#include <vector>

namespace iscsi {

// Operation codes (byte 0, low six bits).
enum Opcode : std::uint8_t {
    NopOut = 0x00,
    ScsiCommand = 0x01,
    TaskManagementRequest = 0x02,
    LoginRequest = 0x03,
    TextRequest = 0x04,
    DataOut = 0x05,
    LogoutRequest = 0x06,
    SnackRequest = 0x10,
    NopIn = 0x20,
    ScsiResponse = 0x21,
    TaskManagementResponse = 0x22,
    LoginResponse = 0x23,
    TextResponse = 0x24,
    DataIn = 0x25,
    LogoutResponse = 0x26,
    ReadyToTransfer = 0x31,
    Reject = 0x3F,
};

// The Initiator Task Tag and Target Transfer Tag value that means "none".
inline constexpr std::uint32_t ReservedTag = 0xFFFFFFFFu;

struct Pdu {
    static constexpr std::size_t HeaderSize = 48;

    std::array<std::uint8_t, HeaderSize> Header{};
    std::vector<std::uint8_t> Ahs; // additional header segments, as received
    std::vector<std::uint8_t> Data;

    std::uint8_t Op() const { return Header[0] & 0x3F; }
    bool Immediate() const { return (Header[0] & 0x40) != 0; }
    std::uint8_t Flags() const { return Header[1]; }
    bool Final() const { return (Header[1] & 0x80) != 0; }

    std::uint32_t Be32(std::size_t at) const {
        return std::uint32_t{Header[at]} << 24 | std::uint32_t{Header[at + 1]} << 16 |
               std::uint32_t{Header[at + 2]} << 8 | Header[at + 3];
    }
    void SetBe32(std::size_t at, std::uint32_t value) {
        Header[at] = static_cast<std::uint8_t>(value >> 24);
        Header[at + 1] = static_cast<std::uint8_t>(value >> 16);
        Header[at + 2] = static_cast<std::uint8_t>(value >> 8);
        Header[at + 3] = static_cast<std::uint8_t>(value);
    }
    std::uint16_t Be16(std::size_t at) const {
        return static_cast<std::uint16_t>(Header[at] << 8 | Header[at + 1]);
    }
    void SetBe16(std::size_t at, std::uint16_t value) {
        Header[at] = static_cast<std::uint8_t>(value >> 8);
        Header[at + 1] = static_cast<std::uint8_t>(value);
    }

    // Fields every PDU has in the same place.
    std::uint32_t TaskTag() const { return Be32(16); }
    std::uint32_t DataSegmentLength() const {
        return std::uint32_t{Header[5]} << 16 | std::uint32_t{Header[6]} << 8 | Header[7];
    }
    std::uint64_t LunField() const {
        std::uint64_t lun = 0;
        for (std::size_t i = 8; i < 16; ++i) {
            lun = lun << 8 | Header[i];
        }
        return lun;
    }
    void SetLunField(std::uint64_t lun) {
        for (std::size_t i = 0; i < 8; ++i) {
            Header[15 - i] = static_cast<std::uint8_t>(lun >> (8 * i));
        }
    }
};

// A PDU ready to send: the header's data segment length is set from `Data`.
Pdu MakePdu(std::uint8_t opcode, std::uint8_t flags);

// Reads one PDU from a connected socket. False when the connection closed or
// failed, or when the peer announced a data segment longer than `maxData`
// (a peer that ignores what was negotiated is not talked to any further).
bool ReadPdu(int socket, Pdu& pdu, std::uint32_t maxData);

// Writes one PDU, with the data segment length and the padding it needs.
// False when the connection failed.
bool WritePdu(int socket, Pdu pdu);

} // namespace iscsi
