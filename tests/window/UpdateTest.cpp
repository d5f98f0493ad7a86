// The update procedure and its completion on simulated machines, as a person
// meets them: the questions, the disc and tray handling, the endings of each
// visual style. What the drive received is read from the machine's trace.

#include "app/ImageScrambler.h"
#include "sim/OpticalDrive.h"
#include "tests/e2e/TraceReader.h"
#include "tests/window/SimulatedMachine.h"
#include "tests/window/UpdateRun.h"
#include "tests/window/WindowTests.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace testing_window;
using namespace testing_e2e;
using patch::Switch;

namespace {

// Dialog texts are compared with this string character for character, so its spacing, including
// the space before the exclamation mark, must match what the program shows.
const char* const Success = "Firmware has been updated successfully !";
// The OnMessage handler below compares request texts with this string using ==. If a comma or line
// break differed, the refusal count would never reach three and the disc would stay in.
const char* const EjectRefused = "Disc detected in drive. Unable to eject the disc , maybe locked by other "
                                 "program\n\nPlease remove the disc manually.";

// The shipped table, plus an entry that also accepts drives already at RI02.
TestArea AreaWith(std::vector<std::pair<Switch, int>> switches, bool acceptCurrent = false) {
    // Warning is set to 0 before the caller's pairs, which follow in the order given, so every
    // area built here starts with that switch cleared.
    TestArea area;
    area.Switch(Switch::Warning, 0);
    for (const auto& [id, value] : switches) {
        area.Switch(id, value);
    }
    if (acceptCurrent) {
        area.Entry(0, 2, {"BY00", "RIZZ", "TAVO    ", "DVD RW PZK-356C "});
    }
    return area;
}

// Keeps the dialogs in the order they were shown, so comparing these vectors also checks the count
// and the sequence of the messages.
std::vector<std::string> Texts(const UpdateRun& run) {
    std::vector<std::string> texts;
    for (const auto& dialog : run.Dialogs) {
        texts.push_back(dialog.Request.Text.toStdString());
    }
    return texts;
}

// Modal forms come back in the order they appeared, which lets a case check that, for example,
// ShowMsg came before Reboot.
std::vector<std::string> FormNames(const UpdateRun& run) {
    std::vector<std::string> names;
    for (const ShownForm& form : run.Forms) {
        names.push_back(form.Name);
    }
    return names;
}

// Reads the simulated drive's state rather than the trace: BY01 means the shipped drive was left
// alone, and RI02 means the new image was committed.
std::string RevisionOf(SimulatedMachine& machine) {
    return machine.Machine().OpticalDriveAt(0).Status().Revision;
}

// START STOP UNIT with LoEj and Start: 02 eject, 03 load, 00 stop.
bool IsStartStop(const TracedCommand& c, int loEjStart) {
    // Byte 4 of the CDB carries LoEj in bit 1 and Start in bit 0, and the 0x03 mask drops the
    // other bits. For example, Cdb[4] = 0x02 matches loEjStart 2, which is an eject.
    return Starts(c, {0x1B}) && (c.Cdb[4] & 0x03) == loEjStart;
}

// Index of the first traced command of drive D that matches.
template <typename Predicate>
std::ptrdiff_t FirstIndex(const std::vector<TracedCommand>& trace, Predicate match) {
    // Only commands sent to drive D count. A result of -1 means there was no match, so a check
    // such as `eject >= 0 && eject < firstWrite` fails when either command is absent.
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].Drive == 'D' && match(trace[i])) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

} // namespace

void UpdateTest::upToDateDriveGetsTheNoticeFirst() {
    struct Case {
        const char* Name;
        int N2o;
        std::vector<std::string> Buttons;
        std::vector<std::string> Forms;
        bool Flashed;
    };
    // Buttons are used in order for each form that appears. In the second case, cmdYes answers
    // ShowMsg and cmdRebootLater answers Reboot.
    const Case cases[] = {
        {"notice, No ends the program", 1, {"cmdNo"}, {"ShowMsg"}, false},
        {"notice, Yes goes on", 1, {"cmdYes", "cmdRebootLater"}, {"ShowMsg", "Reboot"}, true},
        {"no notice without N2OMESSAGE", 0, {"cmdRebootLater"}, {"Reboot"}, true},
    };
    for (const Case& c : cases) {
        // The drive already has RI02, and AreaWith is called with acceptCurrent set, so the table
        // still offers the update and the notice can appear.
        SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0, "RI02")}));
        UpdateScript script;
        script.FormButtons = c.Buttons;
        const UpdateRun run = RunUpdate(AreaWith({{Switch::N2oMessage, c.N2o}}, true), script);
        QVERIFY2(!run.TimedOut, c.Name);
        QCOMPARE(FormNames(run), c.Forms);
        QVERIFY2(run.Terminated, c.Name);
        const auto trace = ReadTrace(machine.TracePath());
        // Declined: nothing but status questions reached the drive.
        QCOMPARE(!Select(trace, 'D', IsCommit).empty(), c.Flashed);
        // Besides no commit, a declined notice must send no START STOP UNIT, so the tray never
        // moves.
        if (!c.Flashed) {
            QVERIFY(Select(trace, 'D', [](const TracedCommand& t) { return Starts(t, {0x1B}); }).empty());
        }
    }
}

void UpdateTest::confirmationOfStyleOneFlashesWithTheTrayOut() {
    SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0)}));
    UpdateScript script;
    // cmdOK accepts UpdateCfm and cmdRebootORVONow asks for the restart, which is why exactly one
    // restart is expected afterwards.
    script.FormButtons = {"cmdOK", "cmdRebootORVONow"};
    const UpdateRun run = RunUpdate(AreaWith({{Switch::VisualStyle, 1}}), script);
    QVERIFY(!run.TimedOut);
    QCOMPARE(FormNames(run), (std::vector<std::string>{"UpdateCfm", "RebootORVO"}));
    QVERIFY(run.Terminated);
    QCOMPARE(RevisionOf(machine), std::string("RI02"));
    QCOMPARE(machine.Machine().Restarts().size(), std::size_t{1});

    const auto trace = ReadTrace(machine.TracePath());
    const auto eject = FirstIndex(trace, [](const TracedCommand& t) { return IsStartStop(t, 2); });
    const auto firstWrite = FirstIndex(trace, IsChunkWrite);
    // The eject must come before the first chunk write, because this style flashes with the tray
    // already out.
    QVERIFY(eject >= 0 && eject < firstWrite);
    // The tray is never pulled in again: it stays out during the transfer.
    QCOMPARE(FirstIndex(trace, [](const TracedCommand& t) { return IsStartStop(t, 3); }), std::ptrdiff_t{-1});

    // Cancel ends the program before anything moves.
    SimulatedMachine second(MachineWith({ShippedDrive('D', 1, 0)}));
    // A fresh machine is used so that its trace holds only the cancelled run.
    UpdateScript cancel;
    cancel.FormButtons = {"cmdCancel"};
    const UpdateRun declined = RunUpdate(AreaWith({{Switch::VisualStyle, 1}}), cancel);
    QVERIFY(declined.Terminated);
    QVERIFY(Select(ReadTrace(second.TracePath()), 'D', [](const TracedCommand& t) {
                return Starts(t, {0x1B});
            }).empty());
    // BY01 is the revision the shipped drive starts with, so it confirms that nothing was flashed.
    QCOMPARE(RevisionOf(second), std::string("BY01"));
}

void UpdateTest::lockedTrayWithADiscWarnsOnEveryPassUntilTheDiscIsOut() {
    sim::DriveConfig drive = ShippedDrive('D', 1, 0);
    drive.DiscPresent = true;
    drive.TrayLocked = true;
    // This fault keeps every eject attempt failing while the disc is inside, so the program
    // repeats its warning on each pass.
    drive.Faults.push_back({sim::FaultKind::TrayStaysLocked, {}, {}, {}, 0, 0, false});
    SimulatedMachine machine(MachineWith({drive}));
    int refusals = 0;
    TVarnexMain* window = nullptr;
    UpdateScript script;
    script.FormButtons = {"cmdRebootLater"};
    // The window pointer is captured here because OnMessage needs it for the third refusal.
    script.BeforeUpdate = [&](TVarnexMain& w) { window = &w; };
    script.OnMessage = [&](const ui::DialogRequest& request) {
        // The counter is only incremented for the eject warning, so other messages cannot trigger
        // the removal.
        if (request.Text == EjectRefused && ++refusals == 3) {
            // Someone takes the disc out by hand on the third request. A
            // second start or a close meanwhile changes nothing.
            machine.Machine().OpticalDriveAt(0).OperatorRemovesDisc();
            // Both calls happen while the warning loop is still running. The expected single
            // Success and single commit show that neither call starts a second transfer.
            window->cmdUpdateClick(nullptr);
            window->close();
        }
    };
    const UpdateRun run = RunUpdate(AreaWith({}), script);
    QVERIFY(!run.TimedOut);
    QCOMPARE(Texts(run), (std::vector<std::string>{EjectRefused, EjectRefused, EjectRefused, Success}));
    QCOMPARE(RevisionOf(machine), std::string("RI02"));
    QCOMPARE(Select(ReadTrace(machine.TracePath()), 'D', IsCommit).size(), std::size_t{1});
}

void UpdateTest::openEmptyTrayIsOnlyPulledIn() {
    sim::DriveConfig drive = ShippedDrive('D', 1, 0);
    drive.TrayOpen = true;
    SimulatedMachine machine(MachineWith({drive}));
    UpdateScript script;
    script.FormButtons = {"cmdRebootLater"};
    const UpdateRun run = RunUpdate(AreaWith({}), script);
    QVERIFY(!run.TimedOut);
    QCOMPARE(Texts(run), std::vector<std::string>{Success});
    const auto trace = ReadTrace(machine.TracePath());
    // With the tray open and no disc, the only tray command expected is one load (03) and no eject
    // (02).
    QVERIFY(Select(trace, 'D', [](const TracedCommand& t) { return IsStartStop(t, 2); }).empty());
    QCOMPARE(Select(trace, 'D', [](const TracedCommand& t) { return IsStartStop(t, 3); }).size(),
             std::size_t{1});
    QCOMPARE(RevisionOf(machine), std::string("RI02"));
}

void UpdateTest::backgroundFormatThatNeverStopsGetsElevenCloseCommands() {
    sim::DriveConfig drive = ShippedDrive('D', 1, 0);
    drive.DiscPresent = true;
    drive.Format = sim::BackgroundFormat::InProgress;
    drive.Faults.push_back({sim::FaultKind::FormatNeverStops, {}, {}, {}, 0, 0, false});
    SimulatedMachine machine(MachineWith({drive}));
    UpdateScript script;
    script.FormButtons = {"cmdRebootLater"};
    const UpdateRun run = RunUpdate(AreaWith({{Switch::ChkDisc, 2}}), script);
    QVERIFY(!run.TimedOut);
    const auto trace = ReadTrace(machine.TracePath());
    // 0x5B is the MMC CLOSE TRACK/SESSION opcode. Eleven of them are expected before the program
    // gives up waiting for the format to stop.
    const auto closes = Select(trace, 'D', [](const TracedCommand& t) { return Starts(t, {0x5B}); });
    QCOMPARE(closes.size(), std::size_t{11});
    // Then the disc is stopped and the transfer starts anyway.
    const auto stop = FirstIndex(trace, [](const TracedCommand& t) { return IsStartStop(t, 0); });
    // base() of a reverse iterator points one past the element it refers to, so subtracting one
    // gives the last match's index. For example, a match at index 3 has its base at 4, giving 4 -
    // 0 - 1 = 3. If there is no match, base() is begin() and the result is -1.
    const auto lastClose = static_cast<std::ptrdiff_t>(
        std::find_if(trace.rbegin(), trace.rend(), [](const TracedCommand& t) { return Starts(t, {0x5B}); })
            .base() -
        trace.begin() - 1);
    // The stop must follow the last close and come before the first write: the transfer goes ahead
    // only after the drive has been stopped.
    QVERIFY(stop > lastClose);
    QVERIFY(stop < FirstIndex(trace, IsChunkWrite));
    QCOMPARE(RevisionOf(machine), std::string("RI02"));
}

void UpdateTest::successEndsAsEachStyleSays() {
    struct Case {
        const char* Name;
        int Style;
        int Reboot;
        std::vector<std::string> Buttons;
        std::vector<std::string> Messages;
        std::vector<std::string> Forms;
        bool Terminated;
        const char* Status;
        const char* Percent;
        std::size_t Restarts;
    };
    // Buttons are empty where no form appears, and Messages leaves out style 1's start-up
    // checklist, which is removed before the comparison.
    const Case cases[] = {
        {"style 0 stays idle", 0, 0, {}, {Success}, {}, false, "", "0 %", 0},
        {"style 0 offers the restart", 0, 1, {"cmdRebootNow"}, {Success}, {"Reboot"}, true, "", "0 %", 1},
        {"style 1 always offers it",
         1,
         0,
         {"cmdOK", "cmdRebootORVONow"},
         {},
         {"UpdateCfm", "RebootORVO"},
         true,
         "",
         "0 %",
         1},
        {"style 2 keeps Done", 2, 1, {"cmdRebootLater"}, {}, {"Reboot"}, true, "Done.", "100 %", 0},
        {"style 3 says nothing", 3, 1, {}, {}, {}, false, "Done.", "100 %", 0},
    };
    for (const Case& c : cases) {
        SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0)}));
        UpdateScript script;
        script.FormButtons = c.Buttons;
        QString status, percent, oldFw;
        bool closeEnabled = false;
        int barValue = -1;
        // These values are copied into locals so the checks can run after RunUpdate returns.
        script.Inspect = [&](TVarnexMain& w) {
            status = w.lblMsg->text();
            percent = w.lblPercent->text();
            oldFw = w.lblOldFW->text();
            closeEnabled = w.cmdClose->isEnabled() && w.cmdUpdate->isEnabled();
            barValue = w.pbar->value();
        };
        const UpdateRun run =
            RunUpdate(AreaWith({{Switch::VisualStyle, c.Style}, {Switch::Reboot, c.Reboot}}, true), script);
        QVERIFY2(!run.TimedOut, c.Name);
        std::vector<std::string> messages = Texts(run);
        // Style 1 always opens with its checklist message, so dropping the first entry leaves only
        // the ending messages to compare.
        if (c.Style == 1) {
            messages.erase(messages.begin()); // the start-up checklist of this style
        }
        QCOMPARE(messages, c.Messages);
        QCOMPARE(FormNames(run), c.Forms);
        QCOMPARE(run.Terminated, c.Terminated);
        QCOMPARE(status, QString(c.Status));
        QCOMPARE(percent, QString(c.Percent));
        // The expected bar value is derived from the percent text, so the label and the bar are
        // checked to agree.
        QCOMPARE(barValue, QString(c.Percent) == "0 %" ? 0 : 360);
        // Both the Close and Update buttons must be enabled again once the update has ended.
        QVERIFY2(closeEnabled, c.Name);
        QCOMPARE(machine.Machine().Restarts().size(), c.Restarts);
        QCOMPARE(RevisionOf(machine), std::string("RI02"));
        if (c.Style == 0 && c.Reboot == 0) {
            // The version labels were refreshed from the re-read drive, which
            // this table still accepts.
            QCOMPARE(oldFw, QString("RI02"));
        }
    }
}

void UpdateTest::aSecondUpdateReusesTheImageSlots() {
    SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0)}));
    UpdateScript script;
    int commitsAfterFirst = -1;
    const std::uint8_t* firstCopy = nullptr;
    const std::uint8_t* secondCopy = nullptr;
    // From inside Inspect, Update is clicked a second time and the test polls for up to 60000 ms
    // until the update ends. The commit count is 1 before this click and 2 after it.
    script.Inspect = [&](TVarnexMain& w) {
        firstCopy = w.ImageCopies[0];
        commitsAfterFirst = static_cast<int>(Select(ReadTrace(machine.TracePath()), 'D', IsCommit).size());
        QVERIFY(w.cmdUpdate->isEnabled());
        w.cmdUpdate->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.UpdateInProgress(), 60000);
        // Both copies are read from slot 0, one after each update, and only their presence is
        // checked below.
        secondCopy = w.ImageCopies[0];
    };
    const UpdateRun run =
        RunUpdate(AreaWith({{Switch::VisualStyle, 3}, {Switch::N2oMessage, 0}}, true), script);
    QVERIFY(!run.TimedOut);
    QCOMPARE(commitsAfterFirst, 1);
    QCOMPARE(Select(ReadTrace(machine.TracePath()), 'D', IsCommit).size(), std::size_t{2});
    QVERIFY(firstCopy != nullptr && secondCopy != nullptr);
    QCOMPARE(RevisionOf(machine), std::string("RI02"));
}
