// The direct-port route's traffic for a 1 MiB image: driver requests and
// port accesses per programmed byte, measured on a simulated machine, next
// to the least the bus protocol needs; and the real time of the whole
// update there (driver installation, enumeration, identification, erase,
// programming with verification, the drive's recovery). A figure, not a
// test: nothing here passes or fails on a number.

#include "firmware/SampleFirmware.h"
#include "platform/kernel/Activity.h"
#include "platform/kernel/DriverHost.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/SimBackend.h"
#include "sim/Machine.h"
#include "zrz/ZrzDriver.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t Block = 128;

// The least traffic the bus protocol needs, every wait answered at its first
// poll. A drive-memory write: select, features, the three address registers
// and one status poll (select + read) before the data byte, then select, the
// data and the three strobes: 12 accesses. A drive-memory read: the same
// address phase (7) and two strobes and the data read (3): 10.
constexpr double MemoryWrite = 12;
constexpr double MemoryRead = 10;
// Per programmed byte of a byte-program chip: the three command cycles and
// the byte (four writes), and a toggle wait of two reads at least.
constexpr double ProgramByte = 4 * MemoryWrite + 2 * MemoryRead;
// Per block request around the bytes: the channel check (2 reads), entering
// the flash-access mode (select, key, command, select and one poll: 6), the
// bank's features (1), the block's end (poll, latch 3, poll: 7), leaving (2).
constexpr double BlockRequestOverhead = 2 + 6 + 1 + 7 + 2;
// Verification reads each byte in a request of its own: the channel check,
// entering the mode, the read and leaving.
constexpr double VerifyByte = 2 + 6 + MemoryRead + 2;

struct Measured {
    kernel::Activity Traffic;
    double RealSeconds = 0;
    int Result = -1;
};

std::shared_ptr<sim::Machine> NewMachine(const std::filesystem::path& dir, const char* part,
                                         std::uint32_t size) {
    std::filesystem::remove_all(dir);
    sim::MachineConfig config;
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.Letter = 'D';
    drive.Readiness.PowerOnMs = 0;
    drive.IdeChannel = 1;
    drive.IdeDevice = sim::IdePosition::Master;
    drive.FlashPart = part;
    drive.FlashSize = size;
    drive.FirmwareSize = size;
    config.Drives = {drive};
    sim::Machine::Create(dir, config);
    return std::shared_ptr<sim::Machine>(sim::Machine::Open(dir));
}

Measured Update(const std::filesystem::path& dir, const char* part, std::uint32_t size) {
    auto machine = NewMachine(dir, part, size);
    win32::ActivateBackend(win32::MakeSimBackend(machine));
    std::vector<std::uint8_t> image = firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, size);

    const auto start = std::chrono::steady_clock::now();
    const kernel::Activity before = kernel::ActivitySoFar();
    Measured measured;
    {
        ZrzDriver driver;
        if (!driver.Install()) {
            throw std::runtime_error("the driver did not install");
        }
        _ZRZFLASH_PARAMETER request;
        request.Data = image.data();
        request.Length = size;
        request.WriteFlag = 1;
        driver.SelectDrive(2);
        driver.SetFlashRequest(request);
        driver.UpdateFirmware();
        measured.Result = driver.FlashResult;
        if (driver.DeviceHandle != nullptr && driver.DeviceHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(driver.DeviceHandle);
            driver.DeviceHandle = nullptr;
        }
    }
    const kernel::Activity after = kernel::ActivitySoFar();
    measured.RealSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.Traffic = {after.Requests - before.Requests, after.PortAccesses - before.PortAccesses};
    kernel::StopDriver("ZRZ");
    win32::ActivateBackend(nullptr);
    return measured;
}

} // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varnex-bench-direct";
    constexpr std::uint32_t size = 1u << 20;
    const Measured m = Update(dir, "SST39VF080", size);
    std::filesystem::remove_all(dir);
    if (m.Result != 0) {
        std::fprintf(stderr, "the update ended with code %d\n", m.Result);
        return 1;
    }
    const double bytes = size;
    const double impliedRequests = (bytes / Block) * (1 + Block) / bytes;
    const double impliedPorts = ProgramByte + BlockRequestOverhead / Block + VerifyByte;
    const double requests = static_cast<double>(m.Traffic.Requests) / bytes;
    const double ports = static_cast<double>(m.Traffic.PortAccesses) / bytes;
    std::printf("direct-port update of a 1 MiB image into a byte-program chip (SST39VF080), simulated\n");
    std::printf("%-34s %12s %12s %8s\n", "per programmed byte", "measured", "least", "ratio");
    std::printf("%-34s %12.4f %12.4f %8.3f\n", "driver requests", requests, impliedRequests,
                requests / impliedRequests);
    std::printf("%-34s %12.2f %12.2f %8.3f\n", "port accesses", ports, impliedPorts, ports / impliedPorts);
    std::printf("%-34s %12llu\n", "driver requests, whole update",
                static_cast<unsigned long long>(m.Traffic.Requests));
    std::printf("%-34s %12llu\n", "port accesses, whole update",
                static_cast<unsigned long long>(m.Traffic.PortAccesses));
    std::printf("%-34s %12.2f s\n", "real time, whole update", m.RealSeconds);
    return 0;
}
