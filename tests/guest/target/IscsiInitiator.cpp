/*
 * Builds raw iSCSI PDUs byte by byte and exchanges them with a target over a loopback TCP socket
 * for tests. Login, Command and DataOut fill a 48-byte header from the shared counters TaskTag,
 * CmdSn and ExpStatSn. Send sets the data segment length, pads the data and writes one PDU.
 * Receive reads one header, then its additional header segment and padded data, and keeps only the
 * unpadded data. Login sends, receives and advances ExpStatSn on its own; after other commands the
 * caller must set ExpStatSn from each response, and DataOut reuses the tag of the command built
 * last.
 */
#include "tests/guest/target/IscsiInitiator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace iscsitest {
namespace {

// Stores value big-endian in header[at] to header[at + 3]; 0x10 at 16 gives bytes 00 00 00 10.
void PutBe32(std::array<std::uint8_t, 48>& header, std::size_t at, std::uint32_t value) {
    header[at] = static_cast<std::uint8_t>(value >> 24);
    header[at + 1] = static_cast<std::uint8_t>(value >> 16);
    header[at + 2] = static_cast<std::uint8_t>(value >> 8);
    header[at + 3] = static_cast<std::uint8_t>(value);
}

// Loops because recv may return fewer bytes than asked. Returns false on an orderly close (recv
// gives 0) or on any error other than the receive timeout, which throws instead.
bool ReadAll(int socket, std::uint8_t* to, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::recv(socket, to, length, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Silence is not an end: a target that should have answered or
            // closed the connection did neither.
            throw std::runtime_error("the target neither answered nor closed the connection");
        }
        if (got <= 0) {
            return false;
        }
        // Advance past the bytes already read so a partial recv resumes where it stopped.
        to += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

// A failed socket() leaves Socket at -1, which the check below turns into the same exception as a
// failed connect.
Initiator::Initiator(std::uint16_t port) : Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Socket < 0 || ::connect(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to the target");
    }
    // A target that stops answering fails the test instead of hanging it.
    timeval limit{10, 0};
    ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Close() guards on Socket, so an earlier explicit Close() makes this call do nothing.
Initiator::~Initiator() {
    Close();
}

void Initiator::Close() {
    if (Socket >= 0) {
        ::close(Socket);
        // Reset so a second Close() or the destructor does not close the descriptor again.
        Socket = -1;
    }
}

// The header is taken by value, so setting its length bytes here leaves the caller's array
// unchanged.
void Initiator::Send(std::array<std::uint8_t, 48> header, const std::vector<std::uint8_t>& data) {
    // Byte 4: TotalAHSLength (none); bytes 5-7: DataSegmentLength.
    header[4] = 0;
    header[5] = static_cast<std::uint8_t>(data.size() >> 16);
    header[6] = static_cast<std::uint8_t>(data.size() >> 8);
    header[7] = static_cast<std::uint8_t>(data.size());
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Rounds the whole PDU up to a multiple of 4 with zeros; 48 header bytes plus 5 data bytes
    // gives 53, sent as 56.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE and
    // ending the test process.
    if (::send(Socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("send failed");
    }
}

bool Initiator::Receive(RawPdu& pdu) {
    if (!ReadAll(Socket, pdu.Header.data(), pdu.Header.size())) {
        return false;
    }
    // The additional header segment length counts 4-byte words, so it is multiplied by 4.
    const std::size_t ahs = std::size_t{pdu.Header[4]} * 4;
    const std::size_t length =
        std::size_t{pdu.Header[5]} << 16 | std::size_t{pdu.Header[6]} << 8 | pdu.Header[7];
    // Reads the AHS and the padded data in one go; a data length of 5 with no AHS reads 8 bytes.
    std::vector<std::uint8_t> rest(ahs + (length + 3) / 4 * 4);
    if (!ReadAll(Socket, rest.data(), rest.size())) {
        return false;
    }
    // Keeps only the data bytes, dropping the AHS before them and the padding after them.
    pdu.Data.assign(rest.begin() + static_cast<std::ptrdiff_t>(ahs),
                    rest.begin() + static_cast<std::ptrdiff_t>(ahs + length));
    return true;
}

RawPdu Initiator::Login(const std::vector<std::string>& keys) {
    std::array<std::uint8_t, 48> h{};
    h[0] = 0x43; // immediate, Login Request
    h[1] = 0x87; // T, CSG 01 (operational), NSG 11 (full feature)
    h[2] = 0x00; // Version-max
    h[3] = 0x00; // Version-min
    // ISID (8-13): type 01b (random qualifier); TSIH (14-15) 0: a new session.
    const std::array<std::uint8_t, 6> isid{0x40, 0x00, 0x01, 0x37, 0x00, 0x00};
    std::copy(isid.begin(), isid.end(), h.begin() + 8);
    // Post-increment, so a fresh Initiator's first login carries task tag 0x10.
    PutBe32(h, 16, TaskTag++);
    // CID (20-21) 0; CmdSN (24); ExpStatSN (28).
    PutBe32(h, 24, CmdSn);
    PutBe32(h, 28, ExpStatSn);
    std::vector<std::uint8_t> data;
    // Each "Key=Value" pair is ended by a NUL byte, the separator of the login text.
    for (const std::string& key : keys) {
        data.insert(data.end(), key.begin(), key.end());
        data.push_back(0);
    }
    Send(h, data);
    RawPdu response;
    if (!Receive(response)) {
        throw std::runtime_error("no login response");
    }
    // Byte 24 of the response is its StatSN; the next status expected is one past it.
    ExpStatSn = response.Be32(24) + 1;
    return response;
}

// The header holds 16 CDB bytes from byte 32, so cdb must not be longer than 16; a shorter CDB
// leaves the remaining bytes zero.
std::array<std::uint8_t, 48> Initiator::Command(std::uint8_t lun, const std::vector<std::uint8_t>& cdb,
                                                bool read, bool write, std::uint32_t expected) {
    std::array<std::uint8_t, 48> h{};
    h[0] = 0x01;
    // 0x80 is the final bit, 0x40 read and 0x20 write; the low bits carry the simple task
    // attribute.
    h[1] = static_cast<std::uint8_t>(0x80 | (read ? 0x40 : 0) | (write ? 0x20 : 0) | 0x01);
    h[9] = lun; // single level LUN, peripheral device addressing
    PutBe32(h, 16, TaskTag++);
    PutBe32(h, 20, expected);
    // Post-increment: this command carries the current CmdSn and the next command gets one more.
    PutBe32(h, 24, CmdSn++);
    PutBe32(h, 28, ExpStatSn);
    std::copy(cdb.begin(), cdb.end(), h.begin() + 32);
    return h;
}

// Must be built before any other Command or Login, because it takes its task tag from the last one
// built.
std::array<std::uint8_t, 48> Initiator::DataOut(std::uint8_t lun, std::uint32_t transferTag,
                                                std::uint32_t dataSn, std::uint32_t offset, bool final) {
    std::array<std::uint8_t, 48> h{};
    h[0] = 0x05;
    h[1] = final ? 0x80 : 0x00;
    h[9] = lun;
    PutBe32(h, 16, TaskTag - 1); // the task the R2T is for: the last command sent
    PutBe32(h, 20, transferTag);
    // No CmdSN at byte 24; that field stays zero.
    PutBe32(h, 28, ExpStatSn);
    PutBe32(h, 36, dataSn);
    PutBe32(h, 40, offset);
    return h;
}

// Extra keys go after the defaults, so a key given in extra as well appears twice in the login.
std::vector<std::string> LoginKeys(const std::string& target, const std::vector<std::string>& extra) {
    std::vector<std::string> keys = {"InitiatorName=iqn.2024-01.test:initiator",
                                     "TargetName=" + target,
                                     "SessionType=Normal",
                                     "HeaderDigest=None",
                                     "DataDigest=None",
                                     "ErrorRecoveryLevel=0"};
    keys.insert(keys.end(), extra.begin(), extra.end());
    return keys;
}

} // namespace iscsitest
