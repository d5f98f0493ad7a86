// Faults declared for a drive: each case runs a short script against a
// drive with one fault and checks what the host saw.

#include "SimTestSupport.h"

#include "firmware/SampleFirmware.h"

#include <functional>

namespace {

using namespace simtest;

// A 64 KiB sample image with revision RI02, built fresh on every call.
std::vector<std::uint8_t> Image() {
    return firmware::MakeSampleImage({"TAVO", "DVD RW PZK-356C", "RI02"}, 64 * 1024);
}

// `Setup` adds the fault to the drive config before the machine opens. `Script` runs against the
// opened drive, and its outcomes are compared with `Expected` in order.
struct FaultCase {
    const char* Name;
    std::function<void(sim::DriveConfig&)> Setup;
    // Runs the script and returns the outcomes in order.
    std::function<std::vector<std::string>(sim::Machine&, sim::OpticalDrive&)> Script;
    std::vector<std::string> Expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.Name;
}

// Builds a fault of one kind. The cases pass the leading CDB bytes of the commands it targets,
// such as {0x3B} or {0x3B, 0x05}, and leave it empty for faults not tied to a command.
sim::FaultConfig Fault(sim::FaultKind kind, std::vector<std::uint8_t> prefix = {}) {
    sim::FaultConfig fault;
    fault.Kind = kind;
    fault.CdbPrefix = std::move(prefix);
    return fault;
}

// Runs two complete downloads in sequence, so a fault limited to one occurrence or one pass fails
// only the first.
std::vector<std::string> TwoDownloads(sim::Machine&, sim::OpticalDrive& drive) {
    return {Download(drive, Image()), Download(drive, Image())};
}

std::string Tur(sim::OpticalDrive& drive) {
    return Outcome(NoData(drive, {0x00}).Result);
}

const FaultCase Cases[] = {
    {"SenseOnTheThirdWrite",
     [](sim::DriveConfig& d) {
         // Nth 3 strikes only the third 0x3B command, inside the first download; the second
         // download runs clean.
         auto f = Fault(sim::FaultKind::Sense, {0x3B});
         f.When.Nth = 3;
         f.Sense = {0x3, 0x0C, 0x00};
         d.Faults.push_back(f);
     },
     TwoDownloads,
     {"3/0C/00", "GOOD"}},
    {"SenseOnPass1Chunk5Only",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::Sense, {0x3B, 0x05});
         // Pass 1, chunk 5: the first download fails there with the given sense, and the second is
         // not struck.
         f.When.Pass = 1;
         f.When.Chunk = 5;
         f.Sense = {0x4, 0x08, 0x03};
         d.Faults.push_back(f);
     },
     TwoDownloads,
     {"4/08/03", "GOOD"}},
    {"ReadBackAlteredInChunk5OfPass1",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::CorruptReadBack, {0x3C});
         f.When.Pass = 1;
         f.When.Chunk = 5;
         f.ByteInChunk = 77;
         d.Faults.push_back(f);
     },
     TwoDownloads,
     {"MISMATCH", "GOOD"}},
    {"ReadBackAlteredInEveryPass",
     [](sim::DriveConfig& d) {
         // With no pass given, chunk 2 is corrupted in every download, so both read-back checks
         // report MISMATCH.
         auto f = Fault(sim::FaultKind::CorruptReadBack, {0x3C});
         f.When.Chunk = 2;
         d.Faults.push_back(f);
     },
     TwoDownloads,
     {"MISMATCH", "MISMATCH"}},
    {"CommandOutlivesItsTimeout",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::Stall, {0x00});
         f.When.Nth = 1;
         f.Seconds = 200;
         d.Faults.push_back(f);
     },
     [](sim::Machine& machine, sim::OpticalDrive& drive) {
         const std::uint8_t cdb[12] = {};
         // A 60 s timeout on a 200 s stall: the command ends as TIMEOUT with the clock at 60 s,
         // and the drive then answers TEST UNIT READY normally.
         const sim::ScsiResult slow = drive.Execute({cdb, sim::Direction::None, nullptr, 0, 60});
         const double after = machine.Clock().NowSeconds();
         return std::vector<std::string>{Outcome(slow), after >= 60.0 && after < 61.0 ? "60s" : "wrong time",
                                         Tur(drive)};
     },
     {"TIMEOUT", "60s", "2/3A/01"}},
    {"DeviceDisappearsAtTheSecondCommand",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::Disappear);
         // Nth 2 counts every command. The first TEST UNIT READY answers, and from the second on
         // the drive is gone, Revision included.
         f.When.Nth = 2;
         d.Faults.push_back(f);
     },
     [](sim::Machine&, sim::OpticalDrive& drive) {
         return std::vector<std::string>{Tur(drive), Tur(drive), Revision(drive),
                                         drive.Gone() ? "gone" : "present"};
     },
     {"2/3A/01", "NO-DEVICE", "(NO-DEVICE)", "gone"}},
    {"OneTransportError",
     [](sim::DriveConfig& d) {
         // Only the first 0x12 command fails, so the first Revision reports NO-DEVICE and the
         // second the real revision.
         auto f = Fault(sim::FaultKind::TransportError, {0x12});
         f.When.Nth = 1;
         d.Faults.push_back(f);
     },
     [](sim::Machine&, sim::OpticalDrive& drive) {
         return std::vector<std::string>{Revision(drive), Revision(drive)};
     },
     {"(NO-DEVICE)", "BY01"}},
    {"NeverReadyAfterTheRestartSparesThePowerOn",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::NeverReady);
         f.AfterRestart = true;
         d.Faults.push_back(f);
         // Power-on readiness passes within the first 1000 ms sleep. The fault, armed only for the
         // restart, therefore shows only after the commit.
         d.Readiness.PowerOnMs = 1000;
         d.Readiness.RestartMs = 1000;
     },
     [](sim::Machine& machine, sim::OpticalDrive& drive) {
         machine.Clock().Sleep(1000);
         // The first TEST UNIT READY after power-on reports the unit attention 6/29/00, and the
         // next reports no disc.
         std::vector<std::string> out{Tur(drive), Tur(drive), Download(drive, Image()), Commit(drive)};
         machine.Clock().Sleep(1000);
         out.push_back(WaitReady(machine, drive, 30));
         return out;
     },
     {"6/29/00", "2/3A/01", "GOOD", "GOOD", "2/04/01"}},
    {"CorruptionNeverTouchesTheHostsOutgoingData",
     [](sim::DriveConfig& d) { d.Faults.push_back(Fault(sim::FaultKind::CorruptReadBack, {0x3B})); },
     [](sim::Machine&, sim::OpticalDrive& drive) {
         // The chunk is compared after the write to show that the read-back fault never alters the
         // host's buffer.
         std::vector<std::uint8_t> chunk(2048, 0x5A);
         const auto cdb = BufferCdb(0x3B, 0x05, 0, 2048, 0x00);
         const sim::ScsiResult written = drive.Execute({cdb, sim::Direction::Out, chunk.data(), 2048, 60});
         return std::vector<std::string>{Outcome(written), chunk == std::vector<std::uint8_t>(2048, 0x5A)
                                                               ? "host data intact"
                                                               : "altered"};
     },
     {"GOOD", "host data intact"}},
    // Gone after its restart, as a drive that comes back on another bus
    // address: the download and commit go through, the second command after
    // the commit finds nobody.
    {"DeviceDisappearsAfterTheRestart",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::Disappear);
         f.AfterRestart = true;
         // With AfterRestart, Nth counts from the restart. Before it both TEST UNIT READY commands
         // answer; after it the first gives the unit attention and the second finds no device.
         f.When.Nth = 2;
         d.Faults.push_back(f);
         d.Readiness.RestartMs = 1000;
     },
     [](sim::Machine& machine, sim::OpticalDrive& drive) {
         std::vector<std::string> out{Tur(drive), Tur(drive), Download(drive, Image()), Commit(drive)};
         machine.Clock().Sleep(1000);
         out.push_back(Tur(drive));
         out.push_back(Tur(drive));
         out.push_back(drive.Gone() ? "gone" : "present");
         return out;
     },
     {"2/3A/01", "2/3A/01", "GOOD", "GOOD", "6/29/00", "NO-DEVICE", "gone"}},
    {"NeverReadyAfterTheRestart",
     [](sim::DriveConfig& d) {
         auto f = Fault(sim::FaultKind::NeverReady);
         f.AfterRestart = true;
         d.Faults.push_back(f);
         d.Readiness.RestartMs = 1000;
     },
     [](sim::Machine& machine, sim::OpticalDrive& drive) {
         std::vector<std::string> out{Tur(drive), Download(drive, Image()), Commit(drive)};
         machine.Clock().Sleep(1000);
         out.push_back(Tur(drive));
         // WaitReady still sees not ready after 30 s, yet Revision then reads RI02 from the
         // committed image.
         out.push_back(WaitReady(machine, drive, 30));
         out.push_back(Revision(drive));
         return out;
     },
     {"2/3A/01", "GOOD", "GOOD", "6/29/00", "2/04/01", "RI02"}},
    {"TrayStaysLockedWhateverTheHostAsks",
     [](sim::DriveConfig& d) {
         d.DiscPresent = true;
         // With this fault, allowing medium removal succeeds, but the eject is refused with
         // 5/53/02.
         d.Faults.push_back(Fault(sim::FaultKind::TrayStaysLocked));
     },
     [](sim::Machine&, sim::OpticalDrive& drive) {
         return std::vector<std::string>{Outcome(NoData(drive, {0x1E, 0, 0, 0, 0}).Result),
                                         Outcome(NoData(drive, {0x1B, 0, 0, 0, 0x02}).Result), Tur(drive)};
     },
     {"GOOD", "5/53/02", "GOOD"}},
    {"BackgroundFormatNeverStops",
     [](sim::DriveConfig& d) {
         d.DiscPresent = true;
         d.Format = sim::BackgroundFormat::InProgress;
         // The fault keeps the background format running. Each 5Bh command answers GOOD, yet bits
         // 0..1 of byte 7 of the disc information stay 2.
         d.Faults.push_back(Fault(sim::FaultKind::FormatNeverStops));
     },
     [](sim::Machine&, sim::OpticalDrive& drive) {
         std::vector<std::string> out;
         for (int i = 0; i < 2; ++i) {
             out.push_back(Outcome(NoData(drive, {0x5B, 0, 0}).Result));
             out.push_back("status " +
                           std::to_string(In(drive, {0x51, 0, 0, 0, 0, 0, 0, 1, 0}, 256).Data.at(7) & 3));
         }
         return out;
     },
     {"GOOD", "status 2", "GOOD", "status 2"}},
};

class DriveFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DriveFaults, StrikeAsDeclared) {
    const FaultCase& c = GetParam();
    MachineDir dir;
    sim::DriveConfig drive = sim::DefaultDrive();
    // Setup changes the config before the machine opens with it.
    c.Setup(drive);
    auto machine = OpenMachine(dir.Path(), OneDrive(drive));
    EXPECT_EQ(c.Script(*machine, machine->OpticalDriveAt(0)), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DriveFaults, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.Name; });

// The readiness wait the program runs before an update, against a drive
// that never becomes ready: 120 seconds of virtual time pass, and the test
// itself does not wait for them.
TEST(VirtualTime, A120SecondWaitEndsWithTheClock120SecondsOn) {
    MachineDir dir;
    sim::DriveConfig drive = sim::DefaultDrive();
    drive.Faults.push_back(Fault(sim::FaultKind::NeverReady));
    auto machine = OpenMachine(dir.Path(), OneDrive(drive));
    // A drive that is never ready makes the wait use its full 120 s of machine time; the clock
    // must end within one second past that.
    EXPECT_EQ(WaitReady(*machine, machine->OpticalDriveAt(0), 120), "2/04/01");
    EXPECT_GE(machine->Clock().NowSeconds(), 120.0);
    EXPECT_LT(machine->Clock().NowSeconds(), 121.0);
}

// Each counter read advances the virtual clock, so a loop of reads reaches 3 s of counts. More
// than 1000 reads shows that each step is small.
TEST(VirtualTime, PollingTheCounterMovesTheClockSoABusyWaitEnds) {
    sim::VirtualClock clock;
    const std::int64_t start = clock.ReadPerformanceCounter();
    std::int64_t now = start;
    int reads = 0;
    while (now - start < 3 * clock.PerformanceFrequency()) {
        now = clock.ReadPerformanceCounter();
        ++reads;
    }
    EXPECT_GT(reads, 1000);
    EXPECT_NEAR(clock.NowSeconds(), 3.0, 0.01);
}

TEST(VirtualTime, WaitOnAnUnsetEventLetsTheTimeoutPass) {
    sim::VirtualClock clock;
    std::mutex lock;
    std::condition_variable cv;
    bool set = false;
    std::unique_lock guard(lock);
    // An unset predicate makes WaitFor return false after advancing the clock by exactly the 5000
    // ms timeout.
    EXPECT_FALSE(clock.WaitFor(
        guard, cv, [&] { return set; }, 5000));
    EXPECT_EQ(clock.NowNanoseconds(), 5'000'000'000u);
    set = true;
    // With the predicate already true it returns true at once, and the clock stays at 5 s.
    EXPECT_TRUE(clock.WaitFor(
        guard, cv, [&] { return set; }, 5000));
    EXPECT_EQ(clock.NowNanoseconds(), 5'000'000'000u);
}

} // namespace
