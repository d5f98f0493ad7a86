// The cost of flashing 1 MiB through AtapiDevice against a simulated drive,
// next to a minimal loop that sends the same command blocks straight to an
// identical simulated drive. Prints the CPU time of each and their ratio
// (goal: at most 1.2). One run each; a figure, not a test.

#include "drive/AtapiDevice.h"
#include "drive/FlashProfileTable.h"
#include "firmware/SampleFirmware.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/SimBackend.h"
#include "sim/Machine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 1 MiB in chunks of 2048 bytes gives 1048576 / 2048 = 512 chunks in MinimalLoop.
constexpr std::size_t ImageSize = 1u << 20;
constexpr std::uint32_t Chunk = 2048;

// Removes whatever a previous run left in dir, so every run starts from a newly created machine
// with one drive. The drive has its power-on delay set to zero.
std::shared_ptr<sim::Machine> NewMachine(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    sim::MachineConfig config;
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.Letter = 'D';
    drive.Readiness.PowerOnMs = 0;
    config.Drives = {drive};
    sim::Machine::Create(dir, config);
    // Held in a shared_ptr so that the same machine can be handed to MakeSimBackend.
    return std::shared_ptr<sim::Machine>(sim::Machine::Open(dir));
}

// std::clock measures the processor time used by this process, not elapsed wall time.
double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Activating the simulated backend routes AtapiDevice's commands to this run's machine. Only the
// DownloadImage call is timed. A failed download throws only after the timing has been taken.
double ThroughAtapiDevice(const std::vector<std::uint8_t>& image, const std::filesystem::path& dir) {
    auto machine = NewMachine(dir);
    win32::ActivateBackend(win32::MakeSimBackend(machine));
    AtapiDevice device;
    if (!device.SelectDrive(0)) {
        throw std::runtime_error("no drive");
    }
    const double start = CpuSeconds();
    const bool ok = device.DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), false);
    const double spent = CpuSeconds() - start;
    if (!ok) {
        throw std::runtime_error("download through AtapiDevice failed");
    }
    return spent;
}

// Returns true only when the request was delivered and ended with good status. It uses the same
// 108000-second timeout as the guest bench.
bool Send(sim::OpticalDrive& drive, std::array<std::uint8_t, 12> cdb, sim::Direction dir, std::uint8_t* data,
          std::uint32_t length) {
    sim::ScsiRequest request;
    request.Cdb = cdb;
    request.Dir = dir;
    request.Data = data;
    request.Length = length;
    request.TimeoutSeconds = 108000;
    const sim::ScsiResult result = drive.Execute(request);
    return result.Delivered && result.Status == sim::StatusGood;
}

// Offset and length are written as 24-bit big-endian values, in bytes 3 to 5 and 6 to 8; higher
// bits are lost. For example, chunk 3's offset of 6144 (0x001800) becomes the bytes 0x00, 0x18,
// 0x00.
std::array<std::uint8_t, 12> BufferCdb(std::uint8_t opcode, std::uint8_t mode, std::uint32_t offset,
                                       std::uint32_t length, std::uint8_t control) {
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

// The same blocks DownloadImage sends, with nothing around them.
double MinimalLoop(const std::vector<std::uint8_t>& image, const std::filesystem::path& dir) {
    // The blocks go straight to the simulated drive's Execute, with no backend or AtapiDevice in
    // between.
    auto machine = NewMachine(dir);
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    std::vector<std::uint8_t> in(65536), out(65536);
    const double start = CpuSeconds();
    // The results of these first four commands are not checked.
    Send(drive, {0x00}, sim::Direction::None, nullptr, 0);
    Send(drive, {0x00}, sim::Direction::None, nullptr, 0);
    Send(drive, {0x1B}, sim::Direction::None, nullptr, 0);
    Send(drive, {0xDF, 0x11}, sim::Direction::In, in.data(), 128);
    // The first four bytes returned by the 128-byte read select a row of the profile table. That
    // row supplies the transfer's offset, length and header length, and the blob that is sent.
    const int entry = drive::FindProfileEntry(std::span<const std::uint8_t, 4>(in.data(), 4));
    const drive::ProfileTransfer transfer = drive::ProfileTransferFor(entry);
    const auto blob = drive::ProfileBlob(entry);
    const drive::ProfileEntry& row = drive::ProfileTable[static_cast<std::size_t>(entry)];
    std::memcpy(out.data(), row.Identity.data(), 4);
    // The row's length is stored big-endian in bytes 4 and 5, just after the four identity bytes.
    out[4] = static_cast<std::uint8_t>(row.Length >> 8);
    out[5] = static_cast<std::uint8_t>(row.Length);
    std::memcpy(out.data() + transfer.HeaderLength, blob.data(), blob.size());
    Send(drive, BufferCdb(0x3B, 0x05, transfer.Offset, static_cast<std::uint32_t>(transfer.Length), 0),
         sim::Direction::Out, out.data(), static_cast<std::uint32_t>(transfer.Length));
    // Each chunk is written, read back into a separate buffer and compared with what was written.
    // The first mismatch or failed command throws, naming the chunk. The last chunk, j = 511,
    // starts at offset 1046528.
    for (std::uint32_t j = 0; j < image.size() / Chunk; ++j) {
        std::memcpy(out.data(), image.data() + std::size_t{j} * Chunk, Chunk);
        if (!Send(drive, BufferCdb(0x3B, 0x05, j * Chunk, Chunk, 0), sim::Direction::Out, out.data(),
                  Chunk) ||
            !Send(drive, BufferCdb(0x3C, 0x01, j * Chunk, Chunk, 0), sim::Direction::In, in.data(), Chunk) ||
            std::memcmp(in.data(), out.data(), Chunk) != 0) {
            throw std::runtime_error("minimal loop: chunk " + std::to_string(j) + " failed");
        }
    }
    // The pause before the commit runs on the machine's clock and falls inside the timed span.
    machine->Clock().Sleep(3000);
    // The closing block carries no data: zero offset, zero length and control byte 0x80.
    const bool committed = Send(drive, BufferCdb(0x3B, 0x05, 0, 0, 0x80), sim::Direction::None, nullptr, 0);
    const double spent = CpuSeconds() - start;
    if (!committed) {
        throw std::runtime_error("minimal loop: commit failed");
    }
    return spent;
}

// Takes the element at index size/2 after sorting. With Rounds = 9 that is the fifth of nine
// values; for an even count it would be the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const auto base = std::filesystem::temp_directory_path() / "varnex-bench-flash";
    const auto image = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, ImageSize);
    // One flash costs a few milliseconds of CPU, so a single pair of runs is
    // mostly scheduler noise: interleave several and compare the medians.
    constexpr int Rounds = 9;
    // Each round runs the minimal loop first and then AtapiDevice, each in its own directory under
    // base, named by role and round number.
    std::vector<double> minimal, device;
    try {
        for (int round = 0; round < Rounds; ++round) {
            const std::string tag = std::to_string(round);
            minimal.push_back(MinimalLoop(image, base / ("minimal-" + tag)));
            device.push_back(ThroughAtapiDevice(image, base / ("device-" + tag)));
        }
        const double m = Median(minimal);
        const double d = Median(device);
        std::printf("flash 1 MiB, median CPU seconds of %d runs: AtapiDevice %.4f, minimal loop %.4f, "
                    "ratio %.2f (goal <= 1.20)\n",
                    Rounds, d, m, m > 0 ? d / m : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_flash: %s\n", e.what());
        // The temporary tree is removed on the error path as well as on success; an error returns
        // 1.
        std::filesystem::remove_all(base);
        return 1;
    }
    std::filesystem::remove_all(base);
    return 0;
}
