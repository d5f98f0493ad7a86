// What keeps an update safe, on simulated machines: the machine kept awake
// and each drive held from before the first write until the last worker has
// ended, a drive whose disc is mounted refused before anything is sent, and
// the question asked on a low battery. The machine's trace is the record of
// what happened in which order.

#include "sim/OpticalDrive.h"
#include "tests/e2e/TraceReader.h"
#include "tests/window/SimulatedMachine.h"
#include "tests/window/UpdateRun.h"
#include "tests/window/WindowTests.h"

#include <QtTest>

#include <fstream>
#include <optional>

using namespace testing_window;
using namespace testing_e2e;
using patch::Switch;

namespace {

// The boxes shown after a successful and a failed update in the default language; Texts(run) is
// compared against them.
const char* const Success = "Firmware has been updated successfully !";
const char* const Failure = "Unable to flash firmware. Please contact with your vendor !";

// Every line of the trace, each command with what ReadTrace makes of it.
struct TraceLine {
    std::string Text;
    // Set only for lines that ReadTrace reports as commands; note lines such as the hold and
    // inhibit messages have none, which is how Note tells them apart.
    std::optional<TracedCommand> Command;
};

// Walks the file and ReadTrace's commands together in file order, attaching each command to the
// next line whose text equals its Line; if a command's Line matches no line, no later command gets
// attached either.
std::vector<TraceLine> ReadLines(const std::string& file) {
    const std::vector<TracedCommand> commands = ReadTrace(file);
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    std::size_t next = 0;
    for (std::string text; std::getline(in, text);) {
        TraceLine line{text, std::nullopt};
        if (next < commands.size() && commands[next].Line == text) {
            line.Command = commands[next++];
        }
        lines.push_back(line);
    }
    return lines;
}

// Index of the first (or last) line that matches; -1 when none does.
template <typename Predicate> int FirstLine(const std::vector<TraceLine>& lines, Predicate match) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (match(lines[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
template <typename Predicate> int LastLine(const std::vector<TraceLine>& lines, Predicate match) {
    // Counting down with i-- > 0 visits size-1 down to 0 without unsigned wrap; on an empty trace
    // the body never runs.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (match(lines[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
template <typename Predicate> int CountLines(const std::vector<TraceLine>& lines, Predicate match) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), match));
}

auto Note(const std::string& text) {
    // Only note lines match; a command line never does, even when its text contains the words.
    return
        [text](const TraceLine& line) { return !line.Command && line.Text.find(text) != std::string::npos; };
}

// A command of the transfer: WRITE BUFFER or READ BUFFER.
bool IsTransfer(const TraceLine& line) {
    return line.Command && (Starts(*line.Command, {0x3B}) || Starts(*line.Command, {0x3C}));
}

// A command that changes the drive: a tray or spindle movement or a
// transfer. The start-up scan sends none.
bool IsUpdateCommand(const TraceLine& line) {
    // READ BUFFER (0x3C) is left out here, unlike IsTransfer, so reading back does not count as
    // changing the drive.
    return line.Command &&
           (Starts(*line.Command, {0x1B}) || Starts(*line.Command, {0x3B}) || Starts(*line.Command, {0x5B}));
}

// Counts only commands, so note lines written after the count leave it unchanged; equal counts
// before and after mean nothing was sent.
int CommandCount(const std::string& file) {
    return static_cast<int>(ReadTrace(file).size());
}

std::vector<std::string> Texts(const UpdateRun& run) {
    std::vector<std::string> texts;
    for (const auto& dialog : run.Dialogs) {
        texts.push_back(dialog.Request.Text.toStdString());
    }
    return texts;
}

// Baseline for every update here: no model notice, Reboot 0, CloseAp 1; the given switches are
// written afterwards, so a case can override these, as the first test does with CloseAp 0.
TestArea AreaWith(std::vector<std::pair<Switch, int>> switches) {
    TestArea area;
    area.Switch(Switch::Warning, 0);
    area.Switch(Switch::Reboot, 0);
    area.Switch(Switch::CloseAp, 1);
    for (const auto& [id, value] : switches) {
        area.Switch(id, value);
    }
    return area;
}

} // namespace

// Auto mode with style 3 starts the update on two drives without pressing Update; a sense fault
// injected into the second drive lets the test check that the first goes on and that nothing is
// given back early.
void UpdateSafetyTest::machineIsKeptAwakeAndDrivesHeldFromBeforeTheFirstWriteUntilTheLastWorkerEnds() {
    struct Case {
        const char* Name;
        bool SecondFails;
        std::vector<std::string> Texts;
    };
    const Case cases[] = {
        {"both drives flashed", false, {}},
        {"the second drive fails early, the first goes on", true, {Failure}},
    };
    for (const Case& c : cases) {
        sim::DriveConfig second = ShippedDrive('E', 1, 1);
        if (c.SecondFails) {
            second.Faults.push_back({sim::FaultKind::Sense, {0x3B, 0x05}, {}, {3, 0x0C, 0}, 0, 0, false});
        }
        SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0), second}));
        UpdateScript script;
        script.PressUpdate = false;
        // Read while the window is still there (idle after a success, or
        // after the failure box): the end of the update gives all back, not
        // the end of the program.
        std::vector<TraceLine> lines;
        script.Inspect = [&](TVarnexMain&) { lines = ReadLines(machine.TracePath()); };
        const UpdateRun run = RunUpdate(
            AreaWith({{Switch::AutoMode, 1}, {Switch::VisualStyle, 3}, {Switch::CloseAp, 0}}), script);
        QVERIFY2(!run.TimedOut, c.Name);
        // Worked: a success leaves the window idle and the harness ends it, which UpdateRun does
        // not count as termination; the failure box ends the program itself, so Terminated follows
        // SecondFails.
        QCOMPARE(run.Terminated, c.SecondFails);
        QCOMPARE(Texts(run), c.Texts);
        // Drive D: reaches RI02 in both cases, even when E: fails.
        QCOMPARE(machine.Machine().OpticalDriveAt(0).Status().Revision, std::string("RI02"));

        // One inhibit for the whole update, not one per drive.
        QCOMPARE(CountLines(lines, Note(" inhibit taken: ")), 1);
        QCOMPARE(CountLines(lines, Note(" inhibit released")), 1);
        const int taken = FirstLine(lines, Note(" inhibit taken: "));
        const int released = FirstLine(lines, Note(" inhibit released"));
        // The reason names both drives.
        QVERIFY2(lines[taken].Text.ends_with(
                     "inhibit taken: Varnex is updating the firmware of D: TAVO DVD RW PZK-356C, "
                     "E: TAVO DVD RW PZK-356C"),
                 lines[taken].Text.c_str());
        const int firstWrite = FirstLine(lines, [](const TraceLine& l) { return IsTransfer(l); });
        const int lastTransfer = LastLine(lines, [](const TraceLine& l) { return IsTransfer(l); });
        // taken >= 0 catches a missing note, since FirstLine's -1 would otherwise sit before any
        // write.
        QVERIFY2(taken >= 0 && taken < firstWrite, c.Name);
        // Released only after the last transfer of either drive, so the machine stays awake until
        // the last worker is done.
        QVERIFY2(released > lastTransfer, c.Name);
        for (const char drive : {'D', 'E'}) {
            const std::string hold = std::string("hold of ") + drive + ": ";
            const int held = FirstLine(lines, Note(hold + "taken"));
            const int freed = FirstLine(lines, Note(hold + "released"));
            // The first command that changes this drive; the hold must be taken before it.
            const int firstCommand = FirstLine(
                lines, [&](const TraceLine& l) { return IsUpdateCommand(l) && l.Command->Drive == drive; });
            QVERIFY2(held >= 0 && held < firstCommand, (hold + c.Name).c_str());
            // Freed after the last transfer of any drive, not only its own, so a drive that ends
            // early stays held while the other works.
            QVERIFY2(freed > lastTransfer, (hold + c.Name).c_str());
            QCOMPARE(CountLines(lines, Note(hold + "taken")), 1);
        }
    }
}

// A mounted disc is refused with an error box and exit code 4, and neither a command, a hold nor
// an inhibit follows start-up.
void UpdateSafetyTest::mountedDriveIsRefusedBeforeAnyCommandInEveryLanguage() {
    struct Case {
        int Language;
        const char* Text;
    };
    const Case cases[] = {
        {0,
         "The disc in drive D: is mounted on /media/ann/TAVO DISC. The firmware cannot be updated while "
         "another program uses the drive.\n\nUnmount the disc (or eject it in the file manager), then start "
         "the update again."},
        {1, "光碟機 D: 中的光碟已掛載於 /media/ann/TAVO DISC。光碟機被其他程式使用時無法更新韌體。\n\n"
            "請先卸載光碟（或在檔案管理員中退出光碟），再重新開始更新。"},
        {2,
         "ドライブ D: のディスクは /media/ann/TAVO DISC にマウントされています。ほかのプログラムがドライブ"
         "を使用している間はファームウェアをアップデートできません。\n\nディスクをアンマウント（またはファイ"
         "ルマネージャーで取り出し）してから、もう一度アップデートを開始してください。"},
    };
    for (const Case& c : cases) {
        sim::DriveConfig drive = ShippedDrive('D', 1, 0);
        drive.DiscPresent = true;
        drive.MountPoint = "/media/ann/TAVO DISC";
        SimulatedMachine machine(MachineWith({drive}));
        int commandsBefore = -1;
        UpdateScript script;
        // Counted just before Update is pressed, so the comparison below covers only the update.
        script.BeforeUpdate = [&](TVarnexMain&) { commandsBefore = CommandCount(machine.TracePath()); };
        const UpdateRun run = RunUpdate(AreaWith({{Switch::Language, c.Language}}), script);
        QVERIFY(!run.TimedOut);
        QCOMPARE(Texts(run), std::vector<std::string>{c.Text});
        QCOMPARE(run.Dialogs[0].Request.Type, ui::MsgDlgType::Error);
        QVERIFY(run.Terminated);
        QCOMPARE(run.ExitCode, 4);
        // Not one command of the update: the trace ends where start-up left it.
        QVERIFY(commandsBefore > 0);
        QCOMPARE(CommandCount(machine.TracePath()), commandsBefore);
        const std::vector<TraceLine> lines = ReadLines(machine.TracePath());
        QCOMPARE(CountLines(lines, Note("hold of ")), 0);
        QCOMPARE(CountLines(lines, Note(" inhibit ")), 0);
    }

    // Several drives, one of them mounted: the whole update is refused.
    sim::DriveConfig mounted = ShippedDrive('E', 1, 1);
    mounted.MountPoint = "/media/cdrom1";
    SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0), mounted}));
    UpdateScript script;
    script.PressUpdate = false;
    const UpdateRun run = RunUpdate(AreaWith({{Switch::AutoMode, 1}, {Switch::VisualStyle, 3}}), script);
    QVERIFY(!run.TimedOut);
    QCOMPARE(Texts(run), std::vector<std::string>{
                             "The disc in drive E: is mounted on /media/cdrom1. The firmware cannot be "
                             "updated while another program uses the drive.\n\nUnmount the disc (or eject "
                             "it in the file manager), then start the update again."});
    QCOMPARE(run.ExitCode, 4);
    const std::vector<TraceLine> lines = ReadLines(machine.TracePath());
    // Without a BeforeUpdate count here, the check is that no changing command appears anywhere in
    // the trace, and drive D: keeps BY01.
    QCOMPARE(CountLines(lines, [](const TraceLine& l) { return IsUpdateCommand(l); }), 0);
    QCOMPARE(CountLines(lines, Note("hold of ")), 0);
    QCOMPARE(machine.Machine().OpticalDriveAt(0).Status().Revision, std::string("BY01"));
}

// The bound is 25 %: 24 on battery asks, 25 does not, and a low battery on AC never asks. Yes goes
// on to Success with exit code 0; No ends with exit code 3 and nothing flashed.
void UpdateSafetyTest::lowBatteryAsksBeforeAnythingIsSent() {
    const char* const warning24 =
        "The computer is running on battery power, 24 % left. If the power fails while the firmware is being "
        "written, the drive may no longer work.\n\nConnect the power adapter first. Update the firmware "
        "anyway?";
    struct Case {
        const char* Name;
        bool OnBattery;
        int Percent;
        std::vector<ui::ModalResult> Answers;
        std::vector<std::string> Texts;
        bool Flashed;
        int ExitCode;
    };
    const Case cases[] = {
        {"on battery below the bound, Yes", true, 24, {ui::ModalResult::Yes}, {warning24, Success}, true, 0},
        {"on battery below the bound, No", true, 24, {ui::ModalResult::No}, {warning24}, false, 3},
        {"on battery at the bound", true, 25, {}, {Success}, true, 0},
        {"on AC with a low battery", false, 10, {}, {Success}, true, 0},
    };
    for (const Case& c : cases) {
        sim::MachineConfig config = MachineWith({ShippedDrive('D', 1, 0)});
        config.Power.OnBattery = c.OnBattery;
        config.Power.BatteryPercent = static_cast<std::uint8_t>(c.Percent);
        SimulatedMachine machine(config);
        int commandsBefore = -1;
        UpdateScript script;
        script.Answers = c.Answers;
        script.BeforeUpdate = [&](TVarnexMain&) { commandsBefore = CommandCount(machine.TracePath()); };
        const UpdateRun run = RunUpdate(AreaWith({}), script);
        QVERIFY2(!run.TimedOut, c.Name);
        QCOMPARE(Texts(run), c.Texts);
        // Only the cases that ask are checked for a Yes/No warning box.
        if (!c.Texts.empty() && c.Texts[0] == warning24) {
            QCOMPARE(run.Dialogs[0].Request.Buttons, ui::MsgDlgButtons::YesNo);
            QCOMPARE(run.Dialogs[0].Request.Type, ui::MsgDlgType::Warning);
        }
        // Every case ends the program, success included, since AreaWith sets CloseAp 1, unlike the
        // CloseAp 0 run of the first test.
        QVERIFY2(run.Terminated, c.Name);
        QCOMPARE(run.ExitCode, c.ExitCode);
        QCOMPARE(machine.Machine().OpticalDriveAt(0).Status().Revision,
                 std::string(c.Flashed ? "RI02" : "BY01"));
        // A declined update must leave the trace at exactly the commands start-up sent.
        if (!c.Flashed) {
            QCOMPARE(CommandCount(machine.TracePath()), commandsBefore);
        }
    }
}
