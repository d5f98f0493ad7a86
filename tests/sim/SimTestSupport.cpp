/*
 * Gives each simulator test its own machine directory and sends command blocks to a simulated
 * drive. Every command goes through one internal Send, which fills a ScsiRequest and, for data-in,
 * trims the buffer to what was transferred. Outcome turns a result into the short string that
 * tests compare. Download, Commit, Revision and WaitReady build the firmware-flash steps on top of
 * these. A test downloads an image, commits it, and then waits for the drive to become ready.
 */
#include "SimTestSupport.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace simtest {

MachineDir::MachineDir() {
    // The process ID makes concurrent test processes use different directories, and the atomic
    // counter does the same for several MachineDirs in one process. Removing the directory first
    // clears anything left at that path.
    static std::atomic<int> counter{0};
    Dir = std::filesystem::path(::testing::TempDir()) /
          ("varnex-sim-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(Dir);
}

MachineDir::~MachineDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(Dir, error);
}

std::vector<std::uint8_t> Cdb(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> cdb(bytes);
    // Missing bytes are padded with zeros up to 12, so {0x12, 0, 0, 0, 96, 0} becomes the six
    // given bytes followed by six zeros. Longer input is cut to 12.
    cdb.resize(12, 0);
    return cdb;
}

namespace {

Sent Send(sim::OpticalDrive& drive, const std::vector<std::uint8_t>& cdb, sim::Direction dir,
          std::vector<std::uint8_t> buffer) {
    sim::ScsiRequest request;
    request.Cdb = cdb;
    request.Dir = dir;
    // An empty buffer, as NoData passes, is sent as a null pointer with length 0.
    request.Data = buffer.empty() ? nullptr : buffer.data();
    request.Length = static_cast<std::uint32_t>(buffer.size());
    // The timeout is 108000 seconds.
    request.TimeoutSeconds = 108000;
    Sent sent;
    sent.Result = drive.Execute(request);
    // Only the first Transferred bytes are kept, so unused fill is dropped. Data-out and no-data
    // calls return an empty Data.
    if (dir == sim::Direction::In) {
        buffer.resize(sent.Result.Transferred);
        sent.Data = std::move(buffer);
    }
    return sent;
}

} // namespace

Sent In(sim::OpticalDrive& drive, std::initializer_list<std::uint8_t> cdb, std::uint32_t length) {
    // The buffer is filled with 0xEE before the drive writes into it.
    return Send(drive, Cdb(cdb), sim::Direction::In, std::vector<std::uint8_t>(length, 0xEE));
}

Sent Out(sim::OpticalDrive& drive, std::initializer_list<std::uint8_t> cdb, std::vector<std::uint8_t> out) {
    return Send(drive, Cdb(cdb), sim::Direction::Out, std::move(out));
}

Sent Out(sim::OpticalDrive& drive, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t> out) {
    return Send(drive, cdb, sim::Direction::Out, std::move(out));
}

Sent NoData(sim::OpticalDrive& drive, std::initializer_list<std::uint8_t> cdb) {
    return Send(drive, Cdb(cdb), sim::Direction::None, {});
}

std::string Outcome(const sim::ScsiResult& result) {
    // Timeout is checked before delivery, and delivery before status, so a timed-out command is
    // never reported as NO-DEVICE.
    if (result.TimedOut) {
        return "TIMEOUT";
    }
    if (!result.Delivered) {
        return "NO-DEVICE";
    }
    if (result.Status == sim::StatusGood) {
        return "GOOD";
    }
    char text[16];
    // The sense key prints as hex without padding, and ASC and ASCQ as two hex digits each, giving
    // for example "5/24/00".
    std::snprintf(text, sizeof text, "%X/%02X/%02X", result.SenseKey(), result.Asc(), result.Ascq());
    return text;
}

std::unique_ptr<sim::Machine> OpenMachine(const std::filesystem::path& dir,
                                          const sim::MachineConfig& config) {
    // Create writes the configuration into the directory, and Open reads the machine back from
    // that directory.
    sim::Machine::Create(dir, config);
    return sim::Machine::Open(dir);
}

sim::MachineConfig OneDrive(const sim::DriveConfig& drive) {
    sim::MachineConfig config;
    config.Drives.push_back(drive);
    return config;
}

std::vector<std::uint8_t> BufferCdb(std::uint8_t opcode, std::uint8_t mode, std::uint32_t offset,
                                    std::uint32_t length, std::uint8_t control) {
    // The offset fills bytes 3..5 and the length bytes 6..8, both big-endian 24-bit, so any higher
    // bits are dropped. For example, offset 0x1000 becomes 00 10 00.
    return {opcode,
            mode,
            0x01,
            static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            control,
            0,
            0};
}

std::string Download(sim::OpticalDrive& drive, const std::vector<std::uint8_t>& image) {
    constexpr std::uint32_t chunk = 2048;
    // A 64 KiB image gives 32 rounds at offsets 0, 2048, … 63488. Each round writes a chunk with
    // mode 05h, then reads it back with mode 01h at the same offset.
    for (std::uint32_t offset = 0; offset + chunk <= image.size(); offset += chunk) {
        std::vector<std::uint8_t> bytes(image.begin() + offset, image.begin() + offset + chunk);
        const Sent written = Out(drive, BufferCdb(0x3B, 0x05, offset, chunk, 0x00), bytes);
        if (Outcome(written.Result) != "GOOD") {
            return Outcome(written.Result);
        }
        std::vector<std::uint8_t> back(chunk);
        // The request is built by hand because In accepts a command block only as an initializer
        // list.
        sim::ScsiRequest request;
        const auto cdb = BufferCdb(0x3C, 0x01, offset, chunk, 0x00);
        request.Cdb = cdb;
        request.Dir = sim::Direction::In;
        request.Data = back.data();
        request.Length = chunk;
        const sim::ScsiResult read = drive.Execute(request);
        if (Outcome(read) != "GOOD") {
            return Outcome(read);
        }
        if (back != bytes) {
            return "MISMATCH";
        }
    }
    return "GOOD";
}

std::string Commit(sim::OpticalDrive& drive, std::uint8_t control) {
    // Mode 05h on buffer 1 with offset and length both zero. The control byte sits at byte 9, as
    // in BufferCdb.
    return Outcome(NoData(drive, {0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, control}).Result);
}

std::string Revision(sim::OpticalDrive& drive) {
    const Sent inquiry = In(drive, {0x12, 0, 0, 0, 96, 0}, 96);
    // A reply shorter than 36 bytes has no revision field, so the outcome is returned in
    // parentheses instead.
    if (inquiry.Data.size() < 36) {
        return "(" + Outcome(inquiry.Result) + ")";
    }
    return std::string(inquiry.Data.begin() + 32, inquiry.Data.begin() + 36);
}

std::string WaitReady(sim::Machine& machine, sim::OpticalDrive& drive, double limitSeconds) {
    const double start = machine.Clock().NowSeconds();
    for (;;) {
        const std::string outcome = Outcome(NoData(drive, {0x00}).Result);
        // The check is a prefix match: sense 2/04/xx means becoming ready, and key 6 means unit
        // attention. The limit is checked only after a poll, so at least one TEST UNIT READY is
        // always sent, even when limitSeconds is 0.
        const bool waiting = outcome.rfind("2/04/", 0) == 0 || outcome.rfind("6/", 0) == 0;
        if (!waiting || machine.Clock().NowSeconds() - start >= limitSeconds) {
            return outcome;
        }
        // Waits 300 ms on the machine's virtual clock, not in real time.
        machine.Clock().Sleep(300);
    }
}

} // namespace simtest
