#pragma once

// A small iSCSI initiator for testing the target of `varnex-machine serve`
// over a loopback socket. Every PDU it sends is laid out here byte by byte
// from RFC 7143 (section 11: the basic header segment's fields and their
// offsets); nothing of the target's own code is used, so a field the target
// reads or writes at the wrong place shows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace iscsitest {

struct RawPdu {
    std::array<std::uint8_t, 48> Header{};
    std::vector<std::uint8_t> Data; // without padding

    std::uint8_t Opcode() const { return Header[0] & 0x3F; }
    std::uint32_t Be32(std::size_t at) const {
        return std::uint32_t{Header[at]} << 24 | std::uint32_t{Header[at + 1]} << 16 |
               std::uint32_t{Header[at + 2]} << 8 | Header[at + 3];
    }
};

class Initiator {
public:
    // Connects to 127.0.0.1:port; the connection's end closes it.
    explicit Initiator(std::uint16_t port);
    ~Initiator();
    Initiator(const Initiator&) = delete;
    Initiator& operator=(const Initiator&) = delete;

    // Sends the 48 header bytes as given, with the data segment length
    // (bytes 5 to 7) set from `data`, and the data padded to 4 bytes.
    void Send(std::array<std::uint8_t, 48> header, const std::vector<std::uint8_t>& data = {});
    // The next PDU; false when the target closed the connection. Throws
    // when the target is silent for 10 s.
    bool Receive(RawPdu& pdu);
    void Close();

    // One login request from the operational stage straight to the full
    // feature phase (CSG 1, NSG 3, transit), carrying `keys`
    // ("Key=Value" each). Returns the login response.
    RawPdu Login(const std::vector<std::string>& keys);

    // A SCSI command PDU (opcode 01h, final, simple task attribute) for
    // `lun` with a 16-byte CDB, the R or W flag and the expected length.
    std::array<std::uint8_t, 48> Command(std::uint8_t lun, const std::vector<std::uint8_t>& cdb, bool read,
                                         bool write, std::uint32_t expected);
    // A Data-Out PDU (opcode 05h) answering an R2T.
    std::array<std::uint8_t, 48> DataOut(std::uint8_t lun, std::uint32_t transferTag, std::uint32_t dataSn,
                                         std::uint32_t offset, bool final);

    std::uint32_t TaskTag = 0x10;
    std::uint32_t CmdSn = 1;
    std::uint32_t ExpStatSn = 0;

private:
    int Socket = -1;
};

// The keys of a login to the target named `target` with no digests, and
// `extra` appended.
std::vector<std::string> LoginKeys(const std::string& target, const std::vector<std::string>& extra = {});

} // namespace iscsitest
