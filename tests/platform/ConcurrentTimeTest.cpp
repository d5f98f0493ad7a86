// Virtual time on a machine whose drives several workers flash at once,
// through the program's own device object. On a real machine waits on
// different threads and commands on different drives overlap; so do they
// here: each worker's time is its own, and a worker that talks to a drive
// catches up with that drive's time.

#include "drive/AtapiDevice.h"
#include "firmware/SampleFirmware.h"
#include "platform/win32/Api.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::MakeDrive;
using testsupport::SimMachine;
using testsupport::TraceLine;

std::vector<std::uint8_t> NewImage() {
    return firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 1u << 20);
}

// One drive per letter, each on an address of its own.
sim::MachineConfig DrivesAt(const std::string& letters) {
    sim::MachineConfig config;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        config.Drives.push_back(MakeDrive(letters[i], static_cast<std::uint8_t>(i), 0, 0));
    }
    return config;
}

// A device object that has selected the drive at `letter`, made on the
// calling thread as the update procedure makes one per drive before it
// starts the drive's worker.
std::unique_ptr<AtapiDevice> DeviceFor(char letter) {
    auto device = std::make_unique<AtapiDevice>();
    for (std::int16_t i = 0; i < device->GetDriveCount(); ++i) {
        if (device->Drives[i].RootPath[0] == letter) {
            EXPECT_TRUE(device->SelectDrive(i)) << letter;
            return device;
        }
    }
    ADD_FAILURE() << "no drive " << letter;
    return device;
}

struct Flash {
    bool Downloaded = false;
    double Seconds = 0; // virtual time the download took on its worker
};

// Runs on a worker. Its first command brings the worker to the drive's
// time, so what is measured is the download alone.
Flash Download(sim::Machine& machine, AtapiDevice& device, const std::vector<std::uint8_t>& image) {
    device.TestUnitReady();
    const std::uint64_t start = machine.Clock().NowNanoseconds();
    Flash flash;
    flash.Downloaded = device.DownloadImage(image.data(), static_cast<std::int32_t>(image.size()), false);
    flash.Seconds = static_cast<double>(machine.Clock().NowNanoseconds() - start) / 1e9;
    return flash;
}

// Flashes the drives at `letters` at once, one worker thread per drive.
std::vector<Flash> FlashAtOnce(SimMachine& machine, const std::string& letters) {
    const auto image = NewImage();
    std::vector<std::unique_ptr<AtapiDevice>> devices;
    for (const char letter : letters) {
        devices.push_back(DeviceFor(letter));
    }
    std::vector<Flash> flashes(letters.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        workers.emplace_back([&, i] { flashes[i] = Download(machine.Machine(), *devices[i], image); });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return flashes;
}

std::size_t CountOutcome(const std::vector<TraceLine>& lines, char letter, const std::string& outcome) {
    std::size_t count = 0;
    for (const TraceLine& line : lines) {
        count += line.Letter == letter && line.Outcome == outcome ? 1 : 0;
    }
    return count;
}

// The trace's lines as written, time column included, by drive.
std::map<char, std::vector<std::string>> TraceByDrive(const SimMachine& machine) {
    std::map<char, std::vector<std::string>> lines;
    std::ifstream in(sim::Machine::TraceFile(machine.Directory()));
    for (std::string text; std::getline(in, text);) {
        char letter = 0;
        double seconds = 0;
        if (std::sscanf(text.c_str(), "%lf %c:", &seconds, &letter) == 2) {
            lines[letter].push_back(text);
        }
    }
    return lines;
}

// The downloads overlap completely, so each lasts what one alone lasts.
// The counter's 100-ns ticks may shift a polling wait by a read or two;
// one more download added to the time would double it.
constexpr double SameDurationTolerance = 0.01;

TEST(ConcurrentTime, FiveDownloadsAtOnceEachTakeAsLongAsOneAlone) {
    SimMachine machine(DrivesAt("DEFGHI"));
    const Flash alone = FlashAtOnce(machine, "D").at(0);
    ASSERT_TRUE(alone.Downloaded);
    // At least the pause before the commit.
    ASSERT_GE(alone.Seconds, 3.0);

    const auto five = FlashAtOnce(machine, "EFGHI");
    for (std::size_t i = 0; i < five.size(); ++i) {
        SCOPED_TRACE(std::string("drive ") + "EFGHI"[i]);
        EXPECT_TRUE(five[i].Downloaded);
        EXPECT_NEAR(five[i].Seconds, alone.Seconds, alone.Seconds * SameDurationTolerance);
    }
}

TEST(ConcurrentTime, AStalledCommandOnOneDriveNeverTimesOutAnotherDrivesDownload) {
    sim::MachineConfig config = DrivesAt("DEF");
    sim::FaultConfig stall;
    stall.Kind = sim::FaultKind::Stall;
    stall.CdbPrefix = {0x51};     // READ DISC INFORMATION: neither the scan nor a download sends it
    stall.Seconds = 2 * 108000.0; // beyond the time-out every command of the program carries
    config.Drives[0].Faults = {stall};
    SimMachine machine(config);
    const Flash alone = FlashAtOnce(machine, "E").at(0);
    ASSERT_TRUE(alone.Downloaded);

    const auto image = NewImage();
    auto stalled = DeviceFor('D');
    auto beside = DeviceFor('F');
    std::atomic<bool> done{false};
    std::atomic<int> stalls{0};
    // D's READ DISC INFORMATION outlives its time-out, again and again until
    // F's download has ended, so that F's commands run while D's expire.
    std::thread staller([&] {
        do {
            stalled->ReadDiscInfo(34, 0);
            ++stalls;
        } while (!done);
    });
    while (stalls == 0) {
        std::this_thread::yield();
    }
    Flash flash;
    std::thread worker([&] {
        flash = Download(machine.Machine(), *beside, image);
        done = true;
    });
    worker.join();
    staller.join();

    EXPECT_TRUE(flash.Downloaded);
    EXPECT_NEAR(flash.Seconds, alone.Seconds, alone.Seconds * SameDurationTolerance);
    EXPECT_TRUE(machine.Drive('F').FlashContents() == image) << "F holds the new image";
    const auto trace = machine.Trace();
    EXPECT_EQ(CountOutcome(trace, 'D', "TIMEOUT"), static_cast<std::size_t>(stalls.load()));
    EXPECT_EQ(CountOutcome(trace, 'F', "TIMEOUT"), 0u);
}

TEST(ConcurrentTime, IdenticalRunsWriteTheSameTraceForEachDrive) {
    const auto run = [] {
        SimMachine machine(DrivesAt("DEFGH"));
        for (const Flash& flash : FlashAtOnce(machine, "DEFGH")) {
            EXPECT_TRUE(flash.Downloaded);
        }
        return TraceByDrive(machine);
    };
    const auto first = run();
    const auto second = run();
    ASSERT_EQ(first.size(), 5u);
    for (const auto& [letter, lines] : first) {
        SCOPED_TRACE(std::string("drive ") + letter);
        EXPECT_GT(lines.size(), 1024u); // every chunk written and read back
        const auto other = second.find(letter);
        ASSERT_NE(other, second.end());
        ASSERT_EQ(lines.size(), other->second.size());
        const auto [mine, theirs] = std::mismatch(lines.begin(), lines.end(), other->second.begin());
        EXPECT_TRUE(mine == lines.end()) << "first difference:\n" << *mine << "\n" << *theirs;
    }
}

// Sleep, wait time-outs and counter reads on a worker move the worker's
// clock only; a thread first seen starts where the machine started.
TEST(ConcurrentTime, EachThreadsWaitsPassOnItsOwnClock) {
    SimMachine machine(DrivesAt("D"));
    Sleep(1000);
    LARGE_INTEGER frequency{}, mainCounter{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    QueryPerformanceCounter(&mainCounter);
    const DWORD mainTicks = GetTickCount();

    DWORD workerTicks = 0;
    LONGLONG workerCounted = 0;
    std::thread worker([&] {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Sleep(5000);
        EXPECT_EQ(WaitForSingleObject(event, 120000), WAIT_TIMEOUT);
        CloseHandle(event);
        workerTicks = GetTickCount();
        LARGE_INTEGER first{}, now{};
        QueryPerformanceCounter(&first);
        do {
            QueryPerformanceCounter(&now);
        } while (now.QuadPart - first.QuadPart < 3 * frequency.QuadPart);
        workerCounted = now.QuadPart - first.QuadPart;
    });
    worker.join();

    EXPECT_EQ(workerTicks, 125000u);
    EXPECT_GE(workerCounted, 3 * frequency.QuadPart);
    EXPECT_EQ(GetTickCount(), mainTicks);
    LARGE_INTEGER after{};
    QueryPerformanceCounter(&after);
    // Only this thread's own read has passed since.
    EXPECT_LT(after.QuadPart - mainCounter.QuadPart, frequency.QuadPart / 1000);
}

} // namespace
