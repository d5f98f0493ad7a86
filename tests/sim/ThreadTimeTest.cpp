// Virtual time per thread: a thread's waits move its own time only, a drive
// keeps its own time, and a thread that talks to a drive catches up with it.

#include "SimTestSupport.h"

#include "firmware/SampleFirmware.h"
#include "sim/DriveTiming.h"

#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace simtest;

std::string LastTraceLine(const sim::Machine& machine) {
    std::ifstream in(sim::Machine::TraceFile(machine.Directory()));
    std::string line, last;
    while (std::getline(in, line)) {
        last = line;
    }
    return last;
}

TEST(ThreadTime, ADriveBringsItsNextCallerToItsOwnTime) {
    MachineDir dir;
    sim::DriveConfig config = sim::DefaultDrive();
    config.Readiness.RestartMs = 6000;
    auto machine = OpenMachine(dir.Path(), OneDrive(config));
    sim::OpticalDrive& drive = machine->OpticalDriveAt(0);
    ASSERT_EQ(Download(drive, firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 64 * 1024)),
              "GOOD");
    ASSERT_EQ(Commit(drive), "GOOD");
    const std::uint64_t committed = machine->Clock().NowNanoseconds();

    std::vector<std::string> outcomes;
    std::uint64_t afterFirst = 0;
    std::thread other([&] {
        // This thread's own time is still 0, but the drive is restarting on
        // its own timeline: the command starts when the commit ended.
        outcomes.push_back(Outcome(NoData(drive, {0x00}).Result));
        afterFirst = machine->Clock().NowNanoseconds();
        machine->Clock().Sleep(config.Readiness.RestartMs);
        outcomes.push_back(Outcome(NoData(drive, {0x00}).Result));
        outcomes.push_back(Outcome(NoData(drive, {0x00}).Result));
    });
    other.join();

    EXPECT_EQ(outcomes, (std::vector<std::string>{"2/04/01", "6/29/00", "2/3A/01"}));
    EXPECT_EQ(afterFirst, committed + sim::timing::CommandOverheadNs);
    // The other thread's sleep and commands did not move this thread.
    EXPECT_EQ(machine->Clock().NowNanoseconds(), committed);
}

TEST(ThreadTime, ARestartRequestIsLoggedAtTheRequestingThreadsTime) {
    MachineDir dir;
    auto machine = OpenMachine(dir.Path(), OneDrive());
    machine->Clock().Sleep(1000);
    std::thread requester([&] {
        machine->Clock().Sleep(7000);
        machine->RecordRestart(0x2);
    });
    requester.join();
    EXPECT_EQ(LastTraceLine(*machine), "      7.000000 restart requested, flags 0x2");
}

TEST(ThreadTime, EachClockKeepsItsOwnTimeForAThread) {
    auto first = std::make_unique<sim::VirtualClock>();
    sim::VirtualClock second;
    first->Sleep(1000);
    second.Sleep(2000);
    first->Sleep(1);
    EXPECT_EQ(first->NowNanoseconds(), 1'001'000'000u);
    EXPECT_EQ(second.NowNanoseconds(), 2'000'000'000u);
    // A clock made where an ended one lived starts again from 0.
    first.reset();
    first = std::make_unique<sim::VirtualClock>();
    EXPECT_EQ(first->NowNanoseconds(), 0u);
}

} // namespace
