/*
 * Reads and writes single iSCSI PDUs over a blocking socket. ReadPdu fills the header, then any
 * additional header segments, then the padded data segment, and trims the padding off. WritePdu
 * sets the lengths in the header from the data, pads the data and sends it all together. Both rely
 * on loops that retry after EINTR and report a closed or failed socket as false.
 */
#include "tools/machine/iscsi/Pdu.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace iscsi {
namespace {

// Segments are padded to whole 4-byte words on the wire.
std::size_t Padded(std::size_t length) {
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8, 0 stays 0.
    return (length + 3) & ~std::size_t{3};
}

bool ReadExactly(int socket, std::uint8_t* to, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::recv(socket, to, length, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the peer closed before every byte arrived, and that ends the read
        // just like an error.
        if (got <= 0) {
            return false;
        }
        to += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteExactly(int socket, const std::uint8_t* from, std::size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL: a peer that went away ends this connection, never
        // the whole target through SIGPIPE.
        const ssize_t sent = ::send(socket, from, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        from += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

Pdu MakePdu(std::uint8_t opcode, std::uint8_t flags) {
    Pdu pdu;
    pdu.Header[0] = opcode;
    pdu.Header[1] = flags;
    return pdu;
}

bool ReadPdu(int socket, Pdu& pdu, std::uint32_t maxData) {
    if (!ReadExactly(socket, pdu.Header.data(), Pdu::HeaderSize)) {
        return false;
    }
    // Byte 4 counts the additional header segments in 4-byte words, so 2 means 8 bytes.
    const std::size_t ahsLength = std::size_t{pdu.Header[4]} * 4;
    pdu.Ahs.resize(ahsLength);
    if (ahsLength > 0 && !ReadExactly(socket, pdu.Ahs.data(), ahsLength)) {
        return false;
    }
    const std::uint32_t dataLength = pdu.DataSegmentLength();
    // Checked before any resize, so the announced length cannot grow the buffer beyond maxData
    // plus padding.
    if (dataLength > maxData) {
        return false;
    }
    pdu.Data.resize(Padded(dataLength));
    if (!pdu.Data.empty() && !ReadExactly(socket, pdu.Data.data(), pdu.Data.size())) {
        return false;
    }
    // Drops the pad bytes: 5 announced bytes are read as 8 and trimmed back to 5.
    pdu.Data.resize(dataLength);
    return true;
}

bool WritePdu(int socket, Pdu pdu) {
    const auto length = static_cast<std::uint32_t>(pdu.Data.size());
    pdu.Header[4] = 0; // this target sends no additional header segments
    // The data segment length is 24 bits, stored big-endian in bytes 5 to 7.
    pdu.Header[5] = static_cast<std::uint8_t>(length >> 16);
    pdu.Header[6] = static_cast<std::uint8_t>(length >> 8);
    pdu.Header[7] = static_cast<std::uint8_t>(length);
    pdu.Data.resize(Padded(length), 0);
    // One buffer, one send: header and data leave in the same segment.
    std::vector<std::uint8_t> wire(pdu.Header.begin(), pdu.Header.end());
    wire.insert(wire.end(), pdu.Data.begin(), pdu.Data.end());
    return WriteExactly(socket, wire.data(), wire.size());
}

} // namespace iscsi
