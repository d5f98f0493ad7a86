// The iSCSI target of `varnex-machine serve` on the host alone: a served
// machine with two drives, and the hand-written initiator of
// IscsiInitiator.h on a loopback socket. The expected bytes are the
// protocol's (RFC 7143 for the PDUs, SPC for REPORT LUNS and sense data).

#include "tests/guest/target/IscsiInitiator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using iscsitest::Initiator;
using iscsitest::LoginKeys;
using iscsitest::RawPdu;

// serve must print exactly this name (SetUp checks it), and every successful login names it.
constexpr const char* TargetName = "iqn.2004-09.org.varnex:machine";

// Opcodes of the target's PDUs.
constexpr std::uint8_t LoginResponse = 0x23;
// Compared with RawPdu::Opcode(), which masks off the two high bits of byte 0.
constexpr std::uint8_t ScsiResponse = 0x21;
constexpr std::uint8_t DataIn = 0x25;
constexpr std::uint8_t ReadyToTransfer = 0x31;

// WRITE BUFFER (mode 05h, buffer 1) and READ BUFFER (mode 01h, buffer 1) of
// 2,048 bytes at offset 0: the staging buffer of a drive.
const std::vector<std::uint8_t> WriteChunk = {0x3B, 0x05, 0x01, 0x00, 0x00, 0x00,
                                              0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> ReadChunk = {0x3C, 0x01, 0x01, 0x00, 0x00, 0x00,
                                             0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
// Must agree with the transfer length in bytes 6 to 8 of both CDBs (00 08 00, which is 2,048).
constexpr std::uint32_t ChunkLength = 2048;

// The i / 256 term shifts each 256-byte block, so blocks differ: byte 1 is 7, and byte 256 is
// (1792 + 1) mod 256 = 1 rather than byte 0's 0.
std::vector<std::uint8_t> Pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// `varnex-machine` run as a child; its standard output comes through a pipe.
class ServeProcess {
public:
    // Blocks until serve prints its target line, so the port is known before any test connects.
    explicit ServeProcess(const std::filesystem::path& machine) {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        Pid = ::fork();
        // In the child, stdout goes to the pipe's write end; both pipe ends are closed so only
        // stdout holds the pipe, and exit code 127 marks a failed exec.
        if (Pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(VARNEX_MACHINE_TOOL, VARNEX_MACHINE_TOOL, "serve", machine.c_str(), "--iscsi",
                    "127.0.0.1:0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        Output = ::fdopen(out[0], "r");
        // "target NAME on 127.0.0.1:PORT", then one line per LUN.
        char line[256];
        // If the output ends before a matching line, Port stays 0, which SetUp reports as "serve
        // printed no port".
        while (std::fgets(line, sizeof line, Output) != nullptr) {
            unsigned port = 0;
            char name[128];
            // %127s leaves room for the terminating NUL in name[128].
            if (std::sscanf(line, "target %127s on 127.0.0.1:%u", name, &port) == 2) {
                Name = name;
                Port = static_cast<std::uint16_t>(port);
                // The lines after this one, one per LUN, are left unread in the pipe.
                break;
            }
        }
    }
    // Kills and reaps the child unless Terminate already reaped it and set Pid to -1.
    ~ServeProcess() {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        if (Output != nullptr) {
            std::fclose(Output);
        }
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // SIGTERM, then the exit status; -1 when the process has not ended
    // after 10 s (a guard against a hang, not a measure of speed).
    int Terminate() {
        ::kill(Pid, SIGTERM);
        // 1000 polls of 10 ms each give the 10 s limit.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                // A death by signal is reported as 128 plus the signal number, so it never reads
                // as a clean exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    pid_t Pid = -1;
    std::uint16_t Port = 0;
    std::string Name;

private:
    FILE* Output = nullptr;
};

class IscsiTarget : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and separate tests in separate
        // directories.
        Dir = std::filesystem::temp_directory_path() /
              ("varnex-iscsi-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same pid and name.
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        // The single quotes keep a temp path with spaces as one shell argument; drives D and E
        // become LUN 0 and LUN 1.
        const std::string create = std::string(VARNEX_MACHINE_TOOL) + " new '" + (Dir / "machine").string() +
                                   "' --drive D:disc=yes --drive E:disc=yes";
        ASSERT_EQ(std::system(create.c_str()), 0);
        Serve = std::make_unique<ServeProcess>(Dir / "machine");
        ASSERT_NE(Serve->Port, 0) << "serve printed no port";
        ASSERT_EQ(Serve->Name, TargetName);
    }
    void TearDown() override {
        // Stops serve before the machine directory it uses is removed.
        Serve.reset();
        std::filesystem::remove_all(Dir);
    }

    // A logged-in session with `extra` keys; fails the test otherwise.
    std::unique_ptr<Initiator> Session(const std::vector<std::string>& extra = {}) {
        auto initiator = std::make_unique<Initiator>(Serve->Port);
        const RawPdu response = initiator->Login(LoginKeys(TargetName, extra));
        // EXPECT rather than ASSERT, since a function returning a value cannot use ASSERT; the
        // session is returned even after a failed login.
        EXPECT_EQ(response.Opcode(), LoginResponse);
        EXPECT_EQ(response.Header[36], 0) << "status class";
        EXPECT_EQ(response.Header[37], 0) << "status detail";
        return initiator;
    }

    // Collects the Data-In PDUs of a read command up to its SCSI response.
    struct ReadResult {
        std::vector<RawPdu> DataIns;
        std::vector<std::uint8_t> Data;
        RawPdu Response;
    };
    static ReadResult Read(Initiator& initiator, std::uint8_t lun, const std::vector<std::uint8_t>& cdb,
                           std::uint32_t expected) {
        // A read command without a data segment; the builder advances the initiator's TaskTag and
        // CmdSn.
        initiator.Send(initiator.Command(lun, cdb, true, false, expected));
        ReadResult result;
        RawPdu pdu;
        // If the target closes the connection, the loop ends with Response left as an all-zero
        // header.
        while (initiator.Receive(pdu)) {
            if (pdu.Opcode() == DataIn) {
                // Each Data-In's buffer offset must equal the bytes gathered so far: 0, then 512,
                // 1024 and so on.
                EXPECT_EQ(pdu.Be32(40), result.Data.size())
                    << "buffer offset of Data-In " << result.DataIns.size();
                result.Data.insert(result.Data.end(), pdu.Data.begin(), pdu.Data.end());
                result.DataIns.push_back(pdu);
                continue;
            }
            // The first PDU that is not Data-In is taken as the command's response.
            result.Response = pdu;
            // Read commands are not handled by Login, so ExpStatSn is advanced here from the
            // response's StatSN.
            initiator.ExpStatSn = pdu.Be32(24) + 1;
            break;
        }
        return result;
    }

    std::filesystem::path Dir;
    std::unique_ptr<ServeProcess> Serve;
};

struct LoginCase {
    const char* Name;
    std::vector<std::string> Keys;
    std::uint8_t StatusClass;
    std::uint8_t StatusDetail;
};

TEST_F(IscsiTarget, LoginAcceptsItsOwnNameAndRefusesWhatItCannotServe) {
    const std::string own = std::string("TargetName=") + TargetName;
    const LoginCase cases[] = {
        {"its own name, no digests", LoginKeys(TargetName), 0x00, 0x00},
        // 02/03: initiator error, target not found.
        {"another target's name", LoginKeys("iqn.2004-09.org.varnex:other"), 0x02, 0x03},
        // 02/00: initiator error; the only digest this target does is None.
        {"header digest CRC32C only",
         {"InitiatorName=iqn.2024-01.test:initiator", own, "SessionType=Normal", "HeaderDigest=CRC32C",
          "DataDigest=None"},
         0x02,
         0x00},
        {"data digest CRC32C only",
         {"InitiatorName=iqn.2024-01.test:initiator", own, "SessionType=Normal", "HeaderDigest=None",
          "DataDigest=CRC32C"},
         0x02,
         0x00},
        // 02/07: initiator error, missing parameter (InitiatorName).
        {"no initiator name", {own, "SessionType=Normal"}, 0x02, 0x07},
    };
    // Each case uses a new connection and a new Initiator, so every login carries task tag 0x10.
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Initiator initiator(Serve->Port);
        const RawPdu response = initiator.Login(c.Keys);
        EXPECT_EQ(response.Opcode(), LoginResponse);
        EXPECT_EQ(response.Be32(16), 0x10u) << "initiator task tag";
        EXPECT_EQ(response.Header[36], c.StatusClass);
        EXPECT_EQ(response.Header[37], c.StatusDetail);
        RawPdu next;
        if (c.StatusClass == 0) {
            // Transit to the full feature phase, with a session of its own.
            EXPECT_EQ(response.Header[1] & 0x83, 0x83);
            // TSIH, in bytes 14 and 15, must be non-zero for a new session.
            EXPECT_NE(response.Header[14] << 8 | response.Header[15], 0) << "TSIH";
            const std::string text(response.Data.begin(), response.Data.end());
            // The trailing NUL makes the search match the whole pair, not a prefix of a longer
            // value.
            EXPECT_NE(text.find(std::string("HeaderDigest=None") + '\0'), std::string::npos) << text;
        } else {
            EXPECT_EQ(response.Header[1] & 0x80, 0) << "no transit on a failed login";
            EXPECT_FALSE(initiator.Receive(next)) << "the target closes the connection";
        }
    }
}

struct WriteCase {
    const char* Name;
    bool ImmediateData;
    std::uint32_t Immediate; // bytes in the command PDU
};

TEST_F(IscsiTarget, WriteDataArrivesWholeFromImmediateDataAndR2T) {
    const WriteCase cases[] = {
        {"all immediate", true, ChunkLength},
        {"all after an R2T", false, 0},
        {"half immediate, the rest after an R2T", true, ChunkLength / 2},
    };
    const std::vector<std::uint8_t> chunk = Pattern(ChunkLength);
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto initiator = Session({std::string("ImmediateData=") + (c.ImmediateData ? "Yes" : "No"),
                                  "InitialR2T=Yes", "MaxRecvDataSegmentLength=65536"});
        // Read before Command, which post-increments TaskTag, so this is the tag the command
        // carries.
        const std::uint32_t task = initiator->TaskTag;
        // The first c.Immediate bytes ride in the command PDU itself; zero bytes sends the header
        // alone.
        initiator->Send(initiator->Command(0, WriteChunk, false, true, ChunkLength),
                        std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + c.Immediate));
        RawPdu pdu;
        ASSERT_TRUE(initiator->Receive(pdu));
        if (c.Immediate < ChunkLength) {
            ASSERT_EQ(pdu.Opcode(), ReadyToTransfer);
            EXPECT_EQ(pdu.Be32(16), task);
            EXPECT_NE(pdu.Be32(20), 0xFFFFFFFFu) << "target transfer tag";
            EXPECT_EQ(pdu.Be32(36), 0u) << "R2TSN";
            // With half immediate the R2T asks for offset 1024 and 1024 bytes; with none, offset 0
            // and 2048.
            EXPECT_EQ(pdu.Be32(40), c.Immediate) << "buffer offset";
            EXPECT_EQ(pdu.Be32(44), ChunkLength - c.Immediate) << "desired data transfer length";
            // One final Data-Out with DataSN 0 carries everything the R2T asked for.
            initiator->Send(initiator->DataOut(0, pdu.Be32(20), 0, c.Immediate, true),
                            std::vector<std::uint8_t>(chunk.begin() + c.Immediate, chunk.end()));
            ASSERT_TRUE(initiator->Receive(pdu));
        }
        ASSERT_EQ(pdu.Opcode(), ScsiResponse);
        EXPECT_EQ(pdu.Be32(16), task);
        EXPECT_EQ(pdu.Header[2], 0x00) << "command completed";
        EXPECT_EQ(pdu.Header[3], 0x00) << "GOOD";
        // A write response is not read through Read, so ExpStatSn is advanced here.
        initiator->ExpStatSn = pdu.Be32(24) + 1;

        // Reads the staging buffer back to prove the bytes arrived whole and in order.
        const ReadResult back = Read(*initiator, 0, ReadChunk, ChunkLength);
        EXPECT_EQ(back.Response.Header[3], 0x00);
        EXPECT_EQ(back.Data, chunk);
    }
}

TEST_F(IscsiTarget, DataInComesInNegotiatedSegmentsAndExactlyTheExpectedLength) {
    auto initiator = Session({"MaxRecvDataSegmentLength=512"});
    // 2,048 bytes in four Data-In PDUs of 512, DataSN 0 to 3, the last final.
    const ReadResult chunk = Read(*initiator, 0, ReadChunk, ChunkLength);
    ASSERT_EQ(chunk.DataIns.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chunk.DataIns[i].Data.size(), 512u);
        EXPECT_EQ(chunk.DataIns[i].Be32(36), i) << "DataSN";
        EXPECT_EQ(chunk.DataIns[i].Header[1] & 0x80, i == 3 ? 0x80 : 0x00) << "F bit of PDU " << i;
    }
    EXPECT_EQ(chunk.Response.Opcode(), ScsiResponse);
    // ExpDataSN in the response equals the four Data-In PDUs sent.
    EXPECT_EQ(chunk.Response.Be32(36), 4u) << "ExpDataSN";

    // INQUIRY with 200 bytes allowed: a drive gives fewer; the initiator
    // still receives exactly 200, the drive's identity at its place.
    const ReadResult inquiry = Read(*initiator, 1, {0x12, 0x00, 0x00, 0x00, 200, 0x00}, 200);
    ASSERT_EQ(inquiry.Data.size(), 200u);
    EXPECT_EQ(inquiry.Data[0] & 0x1F, 0x05) << "peripheral device type: CD/DVD";
    EXPECT_EQ(std::string(inquiry.Data.begin() + 8, inquiry.Data.begin() + 16), "TAVO    ");
    EXPECT_EQ(inquiry.Response.Header[3], 0x00);
    // Byte 1 bits 0x06 are the residual overflow and underflow flags; neither may be set when
    // exactly 200 bytes arrive.
    EXPECT_EQ(inquiry.Response.Header[1] & 0x06, 0x00) << "no residual";
}

struct SenseCase {
    const char* Name;
    std::uint8_t Lun;
    std::vector<std::uint8_t> Cdb;
    std::uint32_t Expected;
    std::uint8_t Key, Asc, Ascq;
};

TEST_F(IscsiTarget, CheckConditionCarriesTheSenseInTheResponse) {
    const SenseCase cases[] = {
        // 5/25/00: logical unit not supported (no drive at LUN 7).
        {"TEST UNIT READY to a LUN without a drive", 7, {0x00, 0, 0, 0, 0, 0}, 0, 0x5, 0x25, 0x00},
        // 5/24/00: REPORT LUNS needs an allocation length of at least 16.
        {"REPORT LUNS with 8 bytes allowed", 0, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 8, 0x5, 0x24, 0x00},
    };
    for (const SenseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto initiator = Session();
        // Uses Read with the read flag even for TEST UNIT READY, whose expected length is 0.
        const ReadResult result = Read(*initiator, c.Lun, c.Cdb, c.Expected);
        const RawPdu& response = result.Response;
        ASSERT_EQ(response.Opcode(), ScsiResponse);
        EXPECT_TRUE(result.DataIns.empty());
        EXPECT_EQ(response.Header[2], 0x00) << "command completed";
        EXPECT_EQ(response.Header[3], 0x02) << "CHECK CONDITION";
        // The data segment: SenseLength (2 bytes), then fixed-format sense.
        ASSERT_GE(response.Data.size(), 2u + 14u);
        // SenseLength is big-endian and must cover the rest of the data segment.
        const std::size_t senseLength = std::size_t{response.Data[0]} << 8 | response.Data[1];
        EXPECT_EQ(senseLength, response.Data.size() - 2);
        const std::uint8_t* sense = response.Data.data() + 2;
        // The top bit of byte 0 is masked off, so 0x70 matches whether or not it is set.
        EXPECT_EQ(sense[0] & 0x7F, 0x70) << "current error, fixed format";
        EXPECT_EQ(sense[2] & 0x0F, c.Key);
        EXPECT_EQ(sense[12], c.Asc);
        EXPECT_EQ(sense[13], c.Ascq);
    }
}

TEST_F(IscsiTarget, ReportLunsListsOneLunPerDrive) {
    auto initiator = Session();
    // Allocation length 64 sits in CDB byte 9 and matches the expected length.
    const ReadResult result = Read(*initiator, 0, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0}, 64);
    ASSERT_EQ(result.Response.Header[3], 0x00);
    // The target must fill up to the allocation length, with zeros after the two entries.
    std::vector<std::uint8_t> expected(64, 0);
    expected[3] = 16;        // LUN list length: two entries of 8 bytes
    expected[8 + 8 + 1] = 1; // LUN 1, peripheral device addressing
    EXPECT_EQ(result.Data, expected);
}

TEST_F(IscsiTarget, ADroppedConnectionMidCommandLeavesTheTargetServingTheNext) {
    {
        auto initiator = Session({"ImmediateData=No", "InitialR2T=Yes"});
        initiator->Send(initiator->Command(0, WriteChunk, false, true, ChunkLength));
        RawPdu r2t;
        ASSERT_TRUE(initiator->Receive(r2t));
        ASSERT_EQ(r2t.Opcode(), ReadyToTransfer);
        initiator->Close(); // the data never comes
    }
    // A fresh session after the closed one; its INQUIRY on LUN 0 must still complete.
    auto next = Session();
    const ReadResult inquiry = Read(*next, 0, {0x12, 0x00, 0x00, 0x00, 36, 0x00}, 36);
    EXPECT_EQ(inquiry.Response.Header[3], 0x00);
    ASSERT_EQ(inquiry.Data.size(), 36u);
    EXPECT_EQ(std::string(inquiry.Data.begin() + 16, inquiry.Data.begin() + 32), "DVD RW PZK-356C ");
}

TEST_F(IscsiTarget, SigtermEndsServeWithStatusZeroWhileASessionIsOpen) {
    auto initiator = Session();
    const ReadResult inquiry = Read(*initiator, 0, {0x12, 0x00, 0x00, 0x00, 36, 0x00}, 36);
    ASSERT_EQ(inquiry.Response.Header[3], 0x00);
    // 0 means serve exited normally with status 0; a signal death gives 128 or more, and a hang
    // gives -1.
    EXPECT_EQ(Serve->Terminate(), 0);
    RawPdu pdu;
    // Receive returns false only on a close; a silent target would throw instead.
    EXPECT_FALSE(initiator->Receive(pdu)) << "the session ends with the target";
}

} // namespace
