// Platform family, restart and the administrator check, read back from the
// simulated machine's restart log.

#include "drive/OSInfo.h"
#include "drive/HiTimer.h"
#include "platform/win32/ActiveMachine.h"
#include "tests/drive/ScriptedMachine.h"
#include "tests/platform/RecordingDialogs.h"
#include "tests/platform/SimMachine.h"

#include <gtest/gtest.h>

namespace {

using testsupport::SimMachine;

// Sets only the platform family, administrator membership and shutdown privilege; every other
// config field keeps its default.
sim::MachineConfig Machine(sim::PlatformFamily family, bool administrator, bool shutdownPrivilege) {
    sim::MachineConfig config;
    config.Family = family;
    config.Administrator = administrator;
    config.ShutdownPrivilege = shutdownPrivilege;
    return config;
}

TEST(OSInfo, RebootOnNtNeedsTheShutdownPrivilegeAndForces) {
    struct Case {
        sim::PlatformFamily Family;
        bool Privilege;
        bool Restarts;
    };
    const Case cases[] = {
        {sim::PlatformFamily::NT, true, true},
        {sim::PlatformFamily::NT, false, false},
        // The 9x family has no privileges: the restart goes ahead.
        {sim::PlatformFamily::Win9x, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Family == sim::PlatformFamily::NT ? "NT" : "9x");
        SimMachine machine(Machine(c.Family, true, c.Privilege));
        OSInfo os;
        EXPECT_EQ(os.IsNT(), c.Family == sim::PlatformFamily::NT);
        // A restart is logged once with EWX_REBOOT | EWX_FORCE; on NT without the shutdown
        // privilege Reboot returns false and nothing is logged.
        EXPECT_EQ(os.Reboot(), c.Restarts);
        EXPECT_EQ(machine.Machine().Restarts(),
                  c.Restarts ? std::vector<unsigned>{EWX_REBOOT | EWX_FORCE} : std::vector<unsigned>{});
    }
}

TEST(OSInfo, AdministratorOnlyWithTheGroupAndAllThreeEntryPoints) {
    struct Case {
        const char* Name;
        bool Administrator;
        std::vector<std::string> Missing;
        bool Expected;
    };
    const Case cases[] = {
        {"member", true, {}, true},
        {"group disabled in the token", false, {}, false},
        {"no CheckTokenMembership", true, {"advapi32.dll!CheckTokenMembership"}, false},
        {"no FreeSid", true, {"advapi32.dll!FreeSid"}, false},
        {"no advapi32", true, {"advapi32.dll"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sim::MachineConfig config = Machine(sim::PlatformFamily::NT, c.Administrator, true);
        // Each missing name is either a module or module!function for one export.
        config.MissingModules = c.Missing;
        SimMachine machine(config);
        OSInfo os;
        EXPECT_EQ(os.IsAdministrator(), c.Expected);
    }
}

TEST(HiTimer, MeasuresVirtualTimeLessItsOverhead) {
    SimMachine machine(sim::MachineConfig{});
    HiTimer timer;
    EXPECT_FALSE(timer.Disabled);
    // Overhead is measured when the timer is built, and the reported durations have it taken out.
    EXPECT_GT(timer.Overhead, 0);
    timer.Start(true);
    Sleep(1500);
    timer.Stop();
    // 1.5 virtual seconds of Sleep read back as 1.5 within 1e-6, so the overhead does not show.
    EXPECT_NEAR(static_cast<double>(timer.Total()), 1.5, 1e-6);
    timer.Start(false);
    Sleep(500);
    // Start(false) keeps the earlier total, so 1.5 + 0.5 gives 2.0; Elapsed reads the interval
    // still running.
    EXPECT_NEAR(static_cast<double>(timer.Elapsed()), 0.5, 1e-3);
    timer.Stop();
    EXPECT_NEAR(static_cast<double>(timer.Total()), 2.0, 1e-3);
}

TEST(HiTimer, WaitPumpingProcessesMessagesForItsVirtualSeconds) {
    SimMachine machine(sim::MachineConfig{});
    testsupport::RecordingDialogs dialogs;
    HiTimer timer;
    const double before = machine.Machine().Clock().NowSeconds();
    timer.WaitPumping(3.0);
    const double waited = machine.Machine().Clock().NowSeconds() - before;
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 3.01);
    // RecordingDialogs counts the messages pumped; a 3-second wait must pump more than 100 of
    // them.
    EXPECT_GT(dialogs.Pumped, 100);
}

TEST(HiTimer, WithoutCounterDurationsAreZeroButWaitsStillEnd) {
    auto state = std::make_shared<testsupport::ScriptedState>();
    // Without a high-resolution counter the timer disables itself.
    state->HasCounter = false;
    win32::ActivateBackend(std::make_unique<testsupport::ScriptedMachine>(state));
    HiTimer timer;
    EXPECT_TRUE(timer.Disabled);
    timer.Start(true);
    Sleep(2000);
    timer.Stop();
    EXPECT_EQ(timer.Total(), 0.0L);
    timer.WaitPumping(3.0);
    // The clock moved 2000 ms in Sleep and about 3000 ms in WaitPumping, hence 5000 to 5100 ms.
    EXPECT_GE(state->Milliseconds, 5000u);
    EXPECT_LT(state->Milliseconds, 5100u);
}

} // namespace
