// Prints the resident size of a process holding a 16-drive simulated
// machine: after opening it, and after every drive has received and
// committed a 1 MiB image (staging buffers full, flash rewritten).

#include "firmware/SampleFirmware.h"
#include "sim/Machine.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Reads the resident set size from /proc/self/status by finding the line that starts with
// "VmRSS:". std::stol skips the spaces after the six-character prefix and stops at the " kB" unit.
// Returns -1 when no such line is found.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Sends the image to the drive in 2048-byte chunks. CDB bytes 3 to 5 carry the chunk's offset, and
// bytes 6 to 8 carry the chunk length: 0x000800, which is 2048. For example, offset 4096
// (0x001000) gives bytes 3, 4 and 5 the values 0x00, 0x10 and 0.
void Flash(sim::OpticalDrive& drive, const std::vector<std::uint8_t>& image) {
    for (std::uint32_t offset = 0; offset < image.size(); offset += 2048) {
        const std::uint8_t cdb[12] = {0x3B,
                                      0x05,
                                      0x01,
                                      static_cast<std::uint8_t>(offset >> 16),
                                      static_cast<std::uint8_t>(offset >> 8),
                                      0,
                                      0,
                                      0x08,
                                      0x00,
                                      0,
                                      0,
                                      0};
        // The image size must be a multiple of 2048, or the last chunk reads past the image's end.
        // A 1 MiB image is exactly 512 chunks.
        std::vector<std::uint8_t> chunk(image.begin() + offset, image.begin() + offset + 2048);
        drive.Execute({cdb, sim::Direction::Out, chunk.data(), 2048, 60});
    }
    // After the last chunk, one command with no data phase and byte 9 set to 0x80 commits the
    // staged image.
    const std::uint8_t commit[12] = {0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0, 0};
    drive.Execute({commit, sim::Direction::None, nullptr, 0, 60});
}

} // namespace

int main() {
    // Naming the directory after the process id keeps two concurrent runs from sharing one machine
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("varnex-bench-" + std::to_string(::getpid()));
    sim::MachineConfig config;
    for (int i = 0; i < 16; ++i) {
        sim::DriveConfig drive = sim::DefaultDrive();
        drive.Letter = static_cast<char>('D' + i);
        drive.Scsi.Port = static_cast<std::uint8_t>(1 + i / 2);
        drive.Scsi.Target = static_cast<std::uint8_t>(i % 2);
        config.Drives.push_back(drive);
    }
    // Taken before Create, so that the figures that follow show the machine's cost on top of the
    // bare process.
    const long before = ResidentKiB();
    sim::Machine::Create(dir, config);
    auto machine = sim::Machine::Open(dir);
    const long opened = ResidentKiB();
    // One image is built and reused for every drive, so only the machine's own buffers grow as
    // each drive is flashed.
    const auto image = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 1u << 20);
    for (std::size_t i = 0; i < machine->OpticalDriveCount(); ++i) {
        Flash(machine->OpticalDriveAt(i), image);
    }
    const long flashed = ResidentKiB();
    std::printf("resident before the machine: %ld KiB\n", before);
    std::printf("16-drive machine opened:     %ld KiB\n", opened);
    std::printf("after flashing all 16:       %ld KiB (goal: under 65536 KiB)\n", flashed);
    machine.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
