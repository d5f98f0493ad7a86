// The wizard edition (VISUAL_STYLE 2) on simulated machines: the pages as a
// person walks them, the update it starts on the hidden main window, the
// RunOnce value it registers, and the check after the simulated restart,
// which runs the registered command line.

#include "app/VarnexMain.h"
#include "forms/MainQK.h"
#include "platform/ui/Application.h"
#include "sim/Registry.h"
#include "tests/ui/RecordingDialogService.h"
#include "tests/window/SimulatedMachine.h"
#include "tests/window/TestArea.h"
#include "tests/window/WindowTests.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <functional>

using namespace testing_window;
using patch::Switch;

namespace {

const char* const RunOnceKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

TestArea WizardArea() {
    TestArea area;
    area.Switch(Switch::VisualStyle, 2).Switch(Switch::Warning, 0).Switch(Switch::Reboot, 0);
    // The drive at RI02 after the restart is still listed as one of ours.
    area.Entry(0, 2, {"BY00", "RIZZ", "TAVO    ", "DVD RW PZK-356C "});
    return area;
}

struct ButtonState {
    bool Shown, Enabled;
};

ButtonState StateOf(const QPushButton* button) {
    return {button->isVisibleTo(button->window()), button->isEnabled()};
}

void CheckButtons(const TMainQK& wizard, ButtonState back, ButtonState next, ButtonState cancel) {
    QCOMPARE(StateOf(wizard.btnBack).Shown, back.Shown);
    QCOMPARE(StateOf(wizard.btnBack).Enabled, back.Enabled);
    QCOMPARE(StateOf(wizard.btnNext).Shown, next.Shown);
    QCOMPARE(StateOf(wizard.btnNext).Enabled, next.Enabled);
    QCOMPARE(StateOf(wizard.btnCancel).Shown, cancel.Shown);
    QCOMPARE(StateOf(wizard.btnCancel).Enabled, cancel.Enabled);
}

// Runs the program with `arguments` after the program's path until `act`
// has done its work on the shown wizard (or the program ended by itself).
struct WizardRun {
    std::vector<testing_ui::RecordedDialog> Dialogs;
    bool Terminated = false;
    QString Escaped;
};

WizardRun RunWizard(const TestArea& area, QStringList arguments,
                    const std::function<void(TMainQK&, TVarnexMain&)>& act,
                    std::vector<ui::ModalResult> answers = {}) {
    arguments.prepend("varnex");
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    for (QByteArray& bytes : storage) {
        argv.push_back(bytes.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    ui::Application app(argc, argv.data());
    testing_ui::RecordingDialogService dialogs;
    for (ui::ModalResult answer : answers) {
        dialogs.Answer(answer);
    }
    TVarnexMain* main = nullptr;
    app.CreateForm(main, area.View());
    WizardRun run;
    // The wizard appears at the main window's first paint.
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (main->Wizard == nullptr && ++polls < 1000) {
            return;
        }
        poll.stop();
        if (main->Wizard != nullptr) {
            act(*main->Wizard, *main);
        }
        app.Terminate();
    });
    poll.start(5);
    try {
        app.Run();
    } catch (const std::exception& failure) {
        run.Escaped = QString::fromLocal8Bit(failure.what());
    }
    run.Terminated = app.Terminated();
    run.Dialogs = dialogs.Shown;
    return run;
}

} // namespace

void WizardTest::walksItsPagesUpdatesAndRegistersTheCheck() {
    SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0)}));
    QString registered;
    bool restartBefore = true;
    const WizardRun run = RunWizard(
        WizardArea(), {},
        [&](TMainQK& wizard, TVarnexMain& main) {
            // The main window gave way to the wizard, which carries its caption.
            QVERIFY(!main.isVisible());
            QVERIFY(wizard.isVisible());
            QCOMPARE(wizard.windowTitle(), main.windowTitle());
            QCOMPARE(wizard.Page, std::uint8_t{1});
            QCOMPARE(wizard.lblVersion->text(), QString("v2.1.2d Aug 18 2004"));
            QVERIFY(wizard.lblMessage->text().startsWith("Welcome to the Brannock firmware update program."));
            CheckButtons(wizard, {true, false}, {true, true}, {true, true});

            wizard.btnNext->click();
            QCOMPARE(wizard.Page, std::uint8_t{2});
            QCOMPARE(wizard.cboDrives->count(), main.cboDrives->count());
            QCOMPARE(wizard.cboDrives->itemText(0), main.cboDrives->itemText(0));
            QCOMPARE(wizard.lblOldFW->text(), QString("BY01"));
            QCOMPARE(wizard.lblNewFW->text(), QString("RI02"));
            QCOMPARE(wizard.btnNext->text(), QString("&Next>"));
            CheckButtons(wizard, {true, true}, {true, true}, {true, true});
            wizard.btnBack->click();
            QCOMPARE(wizard.Page, std::uint8_t{1});
            wizard.btnNext->click();

            // Next asks; Yes starts the update on the main window.
            wizard.btnNext->click();
            QCOMPARE(wizard.Page, std::uint8_t{3});
            CheckButtons(wizard, {false, false}, {false, false}, {false, false});
            QTRY_COMPARE_WITH_TIMEOUT(wizard.Page, std::uint8_t{4}, 10000);
            QCOMPARE(wizard.btnCancel->text(), QString("&Shut Down"));
            CheckButtons(wizard, {false, false}, {false, false}, {true, true});
            const auto value = sim::Registry(sim::Machine::StateDirectory(machine.Path()))
                                   .GetString(RunOnceKey, "QKFWUpdate");
            QVERIFY(value.has_value());
            registered = QString::fromStdString(*value);
            restartBefore = !machine.Machine().Restarts().empty();
            wizard.btnCancel->click();
        },
        {ui::ModalResult::Yes});
    QCOMPARE(run.Dialogs.size(), std::size_t{1});
    QCOMPARE(run.Dialogs[0].Request.Type, ui::MsgDlgType::Confirmation);
    QCOMPARE(run.Dialogs[0].Request.Text,
             QString("The firmware of the selected drive will now be updated to version RI02.\n\n"
                     "Continue with the update ?"));
    // The program's path in quotes (a path with blanks stays one word), then
    // the list index and the expected revision.
    QCOMPARE(registered, "\"" + QCoreApplication::applicationFilePath() + "\" /QKCHECK 0 RI02");
    QVERIFY(!restartBefore);
    QCOMPARE(machine.Machine().Restarts().size(), std::size_t{1});
    QCOMPARE(machine.Machine().OpticalDriveAt(0).Status().Revision, std::string("RI02"));

    // The simulated restart runs what RunOnce holds, on the same machine:
    // the wizard comes back on its result page and finds the new revision.
    QStringList command = QProcess::splitCommand(registered);
    QCOMPARE(command.value(0), QCoreApplication::applicationFilePath());
    command.removeFirst();
    int page = -1;
    QString message;
    RunWizard(WizardArea(), command, [&](TMainQK& wizard, TVarnexMain&) {
        page = wizard.Page;
        message = wizard.lblMessage->text();
    });
    QCOMPARE(page, 6);
    QCOMPARE(message, QString("The firmware update was successful."));
}

void WizardTest::theRegisteredCommandChecksTheDriveAfterTheRestart() {
    struct Case {
        const char* Name;
        const char* Revision; // what the drive holds after the restart
        QStringList Arguments;
        int Page;
        bool Check;
        const char* Message;
        bool Details;
    };
    const char* const Failure =
        "Firmware update failed.\n    \nThe firmware update program could not verify that\n"
        "the selected drive has been properly updated.";
    const Case cases[] = {
        {"expected revision",
         "RI02",
         {"/QKCHECK", "0", " RI02 "},
         6,
         true,
         "The firmware update was successful.",
         false},
        {"other revision", "BY01", {"/QKCHECK", "0", "RI02"}, 6, false, Failure, true},
        {"compared exactly", "RI02", {"/QKCHECK", "0", "ri02"}, 6, false, Failure, true},
        {"index past the list", "RI02", {"/QKCHECK", "3", "RI02"}, 6, false, Failure, false},
        {"a fourth parameter is no check", "RI02", {"/QKCHECK", "0", "RI02", "x"}, 1, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0, c.Revision)}));
        int page = -1;
        bool check = false, redx = false, details = false, finished = false, cancelDisabled = false;
        QString message, memo;
        RunWizard(WizardArea(), c.Arguments, [&](TMainQK& wizard, TVarnexMain&) {
            page = wizard.Page;
            check = wizard.imgCheck->isVisibleTo(&wizard);
            redx = wizard.imgRedx->isVisibleTo(&wizard);
            details = wizard.memShowMsg->isVisibleTo(&wizard);
            message = wizard.lblMessage->text();
            memo = wizard.memShowMsg->toPlainText();
            finished = wizard.btnNext->text() == "&Finished" && wizard.btnNext->isEnabled();
            cancelDisabled = wizard.btnCancel->isVisibleTo(&wizard) && !wizard.btnCancel->isEnabled();
        });
        QCOMPARE(page, c.Page);
        if (c.Page != 6) {
            continue;
        }
        QVERIFY2(finished && cancelDisabled, c.Name);
        QCOMPARE(check, c.Check);
        QCOMPARE(redx, !c.Check);
        QCOMPARE(message, QString(c.Message));
        QCOMPARE(details, c.Details);
        if (c.Details) {
            QCOMPARE(memo,
                     QString("The firmware version reported by the drive %1 does\nnot match the expected "
                             "version(%2).")
                         .arg(c.Revision, c.Arguments[2].trimmed()));
        }
    }

    // The index is converted as the form library converts: a word is an error
    // that escapes the form's creation.
    SimulatedMachine machine(MachineWith({ShippedDrive('D', 1, 0, "RI02")}));
    const WizardRun bad = RunWizard(WizardArea(), {"/QKCHECK", "one", "RI02"}, [](TMainQK&, TVarnexMain&) {});
    QCOMPARE(bad.Escaped, QString("'one' is not a valid integer value"));
}
