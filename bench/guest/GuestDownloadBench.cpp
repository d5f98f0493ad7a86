// Runs inside the guest (bench/guest/run-bench.sh): the time of a 1 MiB
// download through the real kernel, by the product (AtapiDevice over the
// host backend: sysfs, /dev/sgN, SG_IO) and by a minimal loop that sends the
// same command blocks to the same drive with bare SG_IO calls, and their
// ratio (goal: at most 1.1). The prescribed 3-second pause before the commit
// is left out of both: the loop times around it, and the product's time has
// that pause, as measured on the same timer, taken off. Wall-clock time,
// since most of the cost is the kernel's and the emulated bus's. A figure,
// not a test: it asserts nothing.
//
// An emulated guest on a shared machine runs at a speed that changes from
// one second to the next, by more than the difference being measured. So
// both downloads start alike (a ready drive left idle for the length of the
// pause, after the other one's commit), both have run once untimed, their
// order alternates from round to round, and the figures are medians: of
// each one's times, and of the ratios of the two downloads of each round,
// which ran closest together.
//
// The baseline calls the kernel directly on purpose: it is what the
// product's layers are measured against.
//   varnex-bench-guest-download [ROUNDS]

#include "drive/AtapiDevice.h"
#include "drive/FlashProfileTable.h"
#include "firmware/SampleFirmware.h"
#include "platform/host/SysfsScan.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t ImageSize = 1u << 20;
constexpr std::uint32_t Chunk = 2048;
constexpr double PauseBeforeCommitSeconds = 3.0;
// A served drive reprograms its flash and restarts after each commit.
constexpr int ReadyWaitSeconds = 30;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SgDevice {
public:
    explicit SgDevice(const std::string& node) : Fd(::open(node.c_str(), O_RDWR | O_NONBLOCK)) {
        if (Fd < 0) {
            throw std::runtime_error("cannot open " + node);
        }
    }
    ~SgDevice() { ::close(Fd); }
    SgDevice(const SgDevice&) = delete;
    SgDevice& operator=(const SgDevice&) = delete;

    // True when the command ended GOOD.
    bool Send(const std::array<std::uint8_t, 12>& cdb, int direction, std::uint8_t* data,
              std::uint32_t length) {
        std::array<std::uint8_t, 12> block = cdb;
        std::array<std::uint8_t, 32> sense{};
        sg_io_hdr header{};
        header.interface_id = 'S';
        header.dxfer_direction = direction;
        header.cmd_len = static_cast<unsigned char>(block.size());
        header.cmdp = block.data();
        header.dxferp = data;
        header.dxfer_len = length;
        header.mx_sb_len = static_cast<unsigned char>(sense.size());
        header.sbp = sense.data();
        header.timeout = 108000 * 1000u;
        return ::ioctl(Fd, SG_IO, &header) == 0 && header.status == 0 && header.host_status == 0 &&
               header.driver_status == 0;
    }

private:
    int Fd;
};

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

void WaitUntilReady(SgDevice& device) {
    const auto start = Clock::now();
    while (!device.Send({0x00}, SG_DXFER_NONE, nullptr, 0)) {
        if (SecondsSince(start) > ReadyWaitSeconds) {
            throw std::runtime_error("the drive did not become ready");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The blocks DownloadImage sends to a ready drive that holds a disc, with
// nothing around them: TEST UNIT READY twice, stop the disc, the flash
// information, the chip's profile, 512 chunks written and read back, the
// commit.
double MinimalLoop(const std::string& node, const std::vector<std::uint8_t>& image) {
    SgDevice device(node);
    WaitUntilReady(device);
    // As idle as the drive is before the product's download, which starts
    // after its pause has been measured.
    std::this_thread::sleep_for(std::chrono::duration<double>(PauseBeforeCommitSeconds));
    std::vector<std::uint8_t> in(65536), out(65536);
    const auto start = Clock::now();
    device.Send({0x00}, SG_DXFER_NONE, nullptr, 0);
    device.Send({0x00}, SG_DXFER_NONE, nullptr, 0);
    device.Send({0x1B}, SG_DXFER_NONE, nullptr, 0);
    if (!device.Send({0xDF, 0x11}, SG_DXFER_FROM_DEV, in.data(), 128)) {
        throw std::runtime_error("minimal loop: no flash information");
    }
    const int entry = drive::FindProfileEntry(std::span<const std::uint8_t, 4>(in.data(), 4));
    if (entry >= 0) {
        const drive::ProfileTransfer transfer = drive::ProfileTransferFor(entry);
        const auto blob = drive::ProfileBlob(entry);
        const drive::ProfileEntry& row = drive::ProfileTable[static_cast<std::size_t>(entry)];
        std::memset(out.data(), 0, out.size());
        std::memcpy(out.data(), row.Identity.data(), 4);
        out[4] = static_cast<std::uint8_t>(row.Length >> 8);
        out[5] = static_cast<std::uint8_t>(row.Length);
        std::memcpy(out.data() + transfer.HeaderLength, blob.data(), blob.size());
        device.Send(BufferCdb(0x3B, 0x05, transfer.Offset, static_cast<std::uint32_t>(transfer.Length),
                              transfer.Control),
                    SG_DXFER_TO_DEV, out.data(), static_cast<std::uint32_t>(transfer.Length));
    }
    for (std::uint32_t j = 0; j < image.size() / Chunk; ++j) {
        std::memcpy(out.data(), image.data() + std::size_t{j} * Chunk, Chunk);
        if (!device.Send(BufferCdb(0x3B, 0x05, j * Chunk, Chunk, 0), SG_DXFER_TO_DEV, out.data(), Chunk) ||
            !device.Send(BufferCdb(0x3C, 0x01, j * Chunk, Chunk, 0), SG_DXFER_FROM_DEV, in.data(), Chunk) ||
            std::memcmp(in.data(), out.data(), Chunk) != 0) {
            throw std::runtime_error("minimal loop: chunk " + std::to_string(j) + " failed");
        }
    }
    double spent = SecondsSince(start);
    std::this_thread::sleep_for(std::chrono::duration<double>(PauseBeforeCommitSeconds));
    const auto commit = Clock::now();
    const bool committed = device.Send(BufferCdb(0x3B, 0x05, 0, 0, 0x80), SG_DXFER_NONE, nullptr, 0);
    spent += SecondsSince(commit);
    if (!committed) {
        throw std::runtime_error("minimal loop: commit failed");
    }
    return spent;
}

// The product's download, less its pause before the commit as that pause
// lasts on this machine (the product's own timer, measured just before).
double ThroughAtapiDevice(const std::string& node, const std::vector<std::uint8_t>& image) {
    {
        SgDevice device(node);
        WaitUntilReady(device);
    }
    AtapiDevice device;
    if (!device.SelectDrive(0)) {
        throw std::runtime_error("the product finds no drive 0");
    }
    const auto pauseStart = Clock::now();
    device.WaitTimer.WaitPumping(PauseBeforeCommitSeconds);
    const double pause = SecondsSince(pauseStart);
    const auto start = Clock::now();
    const bool ok = device.DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), false);
    const double spent = SecondsSince(start) - pause;
    if (!ok) {
        throw std::runtime_error("the product's download failed");
    }
    return spent;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        const std::vector<host::OpticalDevice> drives = host::ScanOpticalDevices("/sys");
        if (drives.empty() || drives[0].GenericName.empty()) {
            throw std::runtime_error("no optical drive with a generic node");
        }
        const std::string node = "/dev/" + drives[0].GenericName;
        const auto image = firmware::MakeSampleImage({"TAVO    ", "DVD RW PZK-356C ", "RI02"}, ImageSize);
        // The first download of each pays for the emulator translating its
        // code and for the process's first touches of its memory: one of
        // each runs untimed before the rounds.
        MinimalLoop(node, image);
        ThroughAtapiDevice(node, image);
        // Interleaved, so that a slow spell of the emulator hits both, and
        // in turns, so that neither always runs first.
        std::vector<double> minimal, product, ratios;
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                minimal.push_back(MinimalLoop(node, image));
                product.push_back(ThroughAtapiDevice(node, image));
            } else {
                product.push_back(ThroughAtapiDevice(node, image));
                minimal.push_back(MinimalLoop(node, image));
            }
            ratios.push_back(product.back() / minimal.back());
            std::printf("round %d: AtapiDevice %.3f s, minimal SG_IO loop %.3f s, ratio %.3f\n", round + 1,
                        product.back(), minimal.back(), ratios.back());
            std::fflush(stdout);
        }
        const double p = Median(product);
        const double m = Median(minimal);
        std::printf("1 MiB download through %s, median of %d rounds without the pause before the commit: "
                    "AtapiDevice %.3f s, minimal SG_IO loop %.3f s, ratio %.3f, median ratio of a round %.3f "
                    "(goal <= 1.10)\n",
                    node.c_str(), rounds, p, m, m > 0 ? p / m : 0.0, Median(ratios));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnex-bench-guest-download: %s\n", error.what());
        return 2;
    }
}
