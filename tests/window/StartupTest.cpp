// The start-up sequence end to end on simulated machines: which message each
// path shows, and whether the window ever appears.

#include "app/StartupTexts.h"
#include "drive/AtapiDevice.h"
#include "tests/window/SimulatedMachine.h"
#include "tests/window/WindowRun.h"
#include "tests/window/WindowTests.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace testing_window;
using patch::Switch;

namespace {

// One dialog the start-up must raise, compared field by field with the recorded request; Caption
// stays empty for the MessageDlg kind and is set only for the MessageBox kind that SystemError
// builds.
struct ExpectedDialog {
    ui::DialogKind Kind;
    ui::MsgDlgType Type;
    ui::MsgDlgButtons Buttons;
    std::string Text;
    std::string Caption;
};

// One start-up scenario: the switches written into a fresh area, the simulated machine, the
// answers handed to dialogs in order, the dialogs expected in that same order, and whether the
// window must appear at least once.
struct StartupCase {
    const char* Name;
    // Applied in order, so a later entry for the same switch overwrites an earlier one;
    // startupPaths also looks at the first entry to pick out the no-firmware cases.
    std::vector<std::pair<Switch, int>> Switches;
    sim::MachineConfig Machine;
    std::vector<ui::ModalResult> Answers;
    std::vector<ExpectedDialog> Dialogs;
    bool Shown;
};

// The model named in the expected notice and no-match texts; it is also the product that
// ShippedDrive reports in the drive list below.
const std::string Model = "TAVO DVD RW PZK-356C";
// The list line expected for OtherDrive('E', 1, 0): the position fields and the letter, then
// vendor, product and revision padded to fixed widths, ending in a line feed.
const std::string OtherLine = " 1-0-0-0 E:MURO    DVDR MX-880A     1.11\n";

// A program error box: the MessageDlg kind with only an OK button and no caption.
ExpectedDialog Error(const std::string& text) {
    return {ui::DialogKind::MessageDlg, ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok, text, ""};
}

// The MessageBox kind is the only one here that carries its own caption; every access-denied case
// expects it.
ExpectedDialog SystemError(const char* text, const char* caption) {
    return {ui::DialogKind::MessageBox, ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok, text, caption};
}

// A Yes/No warning whose text depends on language and the WARNING value; StartupTextsTest pins
// that text, while here kind, type, buttons and the passing of both values are checked.
ExpectedDialog Notice(int language, int warning) {
    return {ui::DialogKind::MessageDlg, ui::MsgDlgType::Warning, ui::MsgDlgButtons::YesNo,
            ModelNoticeText(language, warning, Model), ""};
}

// OK/Cancel rather than Yes/No, so the checklist cases answer with Ok or Cancel.
ExpectedDialog Checklist(int language) {
    return {ui::DialogKind::MessageDlg, ui::MsgDlgType::Warning, ui::MsgDlgButtons::OkCancel,
            ChecklistText(language), ""};
}

// Style 1 in English and style 3 are written out literally in Cases instead of through this
// helper.
ExpectedDialog NoMatch(int style, int language, const std::string& detected) {
    return Error(NoMatchText(style, language, Model, detected));
}

// Built anew on each call; each case holds its own machine config because startupPaths makes a
// SimulatedMachine from it.
std::vector<StartupCase> Cases() {
    const auto shipped = MachineWith({ShippedDrive('E', 1, 0)});
    const auto otherOnly = MachineWith({OtherDrive('E', 1, 0)});
    // WARNING 0 turns the model notice off; without it the shipped area raises Notice(0, 1), as
    // the WARNING 1 case with no switches shows.
    const auto quiet = std::pair{Switch::Warning, 0};
    auto refusing = MachineWith({ShippedDrive('E', 1, 0)});
    // An open that fails with status 5 expects the same access-denied box as a non-administrator
    // gets.
    refusing.Drives[0].OpenError = 5;
    // The style-0 English no-match text: header, model, a blank line, the detected-drives header
    // and then the detected lines.
    const std::string english0 = "No matched drive detected !\nThis utility is only for " + Model +
                                 " drive.\n\nDetected drives :\n" + OtherLine;
    using R = ui::ModalResult;
    // Cases that stop before the window expect exactly one dialog; the 9x case shows administrator
    // membership is not checked there, hidden drives leave the detected list empty, and style 3
    // gives an empty error and no notice even with WARNING 2.
    return {
        {"no firmware, English",
         {{Switch::HowManyBin, 0}},
         shipped,
         {},
         {Error("No F/W in executable !")},
         false},
        {"no firmware, Japanese",
         {{Switch::HowManyBin, 0}, {Switch::Language, 2}},
         shipped,
         {},
         {Error("EXE FILEにファムウェアが見つかりません。")},
         false},
        // The direct-port route finds the drive at its IDE position through
        // the driver it installs.
        {"direct-port route", {{Switch::UseZrzFlash, 1}, quiet}, shipped, {}, {}, true},
        {"direct-port route, not an administrator",
         {{Switch::UseZrzFlash, 1}},
         MachineWith({ShippedDrive('E', 1, 0)}, true, false),
         {},
         {SystemError("Access denied ! You must have administrator privilege to flash drives.", "Error ...")},
         false},
        {"NT, not an administrator",
         {},
         MachineWith({ShippedDrive('E', 1, 0)}, true, false),
         {},
         {SystemError("Access denied ! You must have administrator privilege to flash drives.", "Error ...")},
         false},
        {"NT, not an administrator, Japanese",
         {{Switch::Language, 2}},
         MachineWith({ShippedDrive('E', 1, 0)}, true, false),
         {},
         {SystemError(
             "アクセスが拒否されました。ファームウェアをアップデートするために、管理者の権限が必要です。",
             "エラー ...")},
         false},
        {"NT administrator whose drive refuses the open with status 5",
         {},
         refusing,
         {},
         {SystemError("Access denied ! You must have administrator privilege to flash drives.", "Error ...")},
         false},
        {"9x without administrator membership is not checked",
         {quiet},
         MachineWith({ShippedDrive('E', 1, 0)}, false, false),
         {},
         {},
         true},
        {"no eligible drive, style 0, English", {}, otherOnly, {}, {Error(english0)}, false},
        {"no eligible drive, style 2, Chinese",
         {{Switch::VisualStyle, 2}, {Switch::Language, 1}},
         otherOnly,
         {},
         {NoMatch(2, 1, OtherLine)},
         false},
        {"no eligible drive, style 0, Japanese",
         {{Switch::Language, 2}},
         otherOnly,
         {},
         {NoMatch(0, 2, OtherLine)},
         false},
        {"no eligible drive, style 1, English",
         {{Switch::VisualStyle, 1}},
         otherOnly,
         {},
         {Error("The DVD/CD Drive you use need not apply to this updating program.")},
         false},
        {"no eligible drive, style 1, Chinese",
         {{Switch::VisualStyle, 1}, {Switch::Language, 1}},
         otherOnly,
         {},
         {NoMatch(1, 1, OtherLine)},
         false},
        {"no eligible drive, style 1, Japanese",
         {{Switch::VisualStyle, 1}, {Switch::Language, 2}},
         otherOnly,
         {},
         {NoMatch(1, 2, OtherLine)},
         false},
        {"no eligible drive, style 3", {{Switch::VisualStyle, 3}}, otherOnly, {}, {Error("")}, false},
        {"no eligible drive with hidden drives lists none",
         {{Switch::HiddenDrives, 1}},
         otherOnly,
         {},
         {NoMatch(0, 0, "")},
         false},
        {"model notice, WARNING 1, accepted", {}, shipped, {R::Yes}, {Notice(0, 1)}, true},
        {"model notice, WARNING 2, accepted",
         {{Switch::Warning, 2}},
         shipped,
         {R::Yes},
         {Notice(0, 2)},
         true},
        {"model notice, WARNING 2, Japanese, style 2",
         {{Switch::Warning, 2}, {Switch::Language, 2}, {Switch::VisualStyle, 2}},
         shipped,
         {R::Yes},
         {Notice(2, 2)},
         true},
        {"model notice declined", {}, shipped, {R::No}, {Notice(0, 1)}, false},
        {"checklist, style 1, accepted",
         {{Switch::VisualStyle, 1}, quiet},
         shipped,
         {R::Ok},
         {Checklist(0)},
         true},
        {"checklist, style 1, Chinese, cancelled",
         {{Switch::VisualStyle, 1}, {Switch::Language, 1}},
         shipped,
         {R::Cancel},
         {Checklist(1)},
         false},
        {"no notice with WARNING 0", {quiet}, shipped, {}, {}, true},
        {"no notice with style 3", {{Switch::VisualStyle, 3}, {Switch::Warning, 2}}, shipped, {}, {}, true},
    };
}

} // namespace

// Each case gets its own machine and area; the two flags start at what a never-shown window must
// report, no device object and an enabled close box.
void StartupTest::startupPaths() {
    for (const StartupCase& c : Cases()) {
        SimulatedMachine machine(c.Machine);
        TestArea area;
        for (const auto& [id, value] : c.Switches) {
            area.Switch(id, value);
        }
        bool madeDeviceObject = false;
        bool closeBoxEnabled = true;
        const WindowRun run = RunWindow(area, c.Answers, [&](TVarnexMain& window) {
            madeDeviceObject = window.Devices[0] != nullptr;
            closeBoxEnabled = window.CloseBoxEnabled();
        });
        const QByteArray name = c.Name;
        // Every case, shown or not, must end with the run marked terminated.
        QVERIFY2(run.Terminated, name);
        // The count is checked first; a failed QVERIFY2 returns, so the index loop below never
        // reads past the recorded dialogs.
        QVERIFY2(run.Dialogs.size() == c.Dialogs.size(),
                 name + ": " + QByteArray::number(qsizetype(run.Dialogs.size())) + " dialogs");
        for (std::size_t i = 0; i < c.Dialogs.size(); ++i) {
            const ui::DialogRequest& shown = run.Dialogs[i].Request;
            const ExpectedDialog& expected = c.Dialogs[i];
            QVERIFY2(shown.Kind == expected.Kind, name);
            QVERIFY2(shown.Type == expected.Type, name);
            QVERIFY2(shown.Buttons == expected.Buttons, name);
            // On a mismatch the message carries the text actually shown, which tells which
            // language or style came out.
            QVERIFY2(shown.Text == QString::fromStdString(expected.Text),
                     name + ": shown " + shown.Text.toUtf8());
            QVERIFY2(shown.Caption == QString::fromStdString(expected.Caption), name);
        }
        // Shows counts how often the window appeared; only whether it appeared at all is compared.
        QVERIFY2((run.Shows > 0) == c.Shown, name);
        // The checks before the drive object never make one; a window that is
        // shown has its caption close box disabled.
        if (c.Switches.size() > 0 && c.Switches[0].first == Switch::HowManyBin) {
            QVERIFY2(!madeDeviceObject, name);
        }
        // A shown window has its close box disabled and a never-shown one reports it enabled, so
        // the flag must be the opposite of Shown.
        QVERIFY2(closeBoxEnabled != c.Shown, name);
    }
}

// With WARNING 0 start-up goes straight to the window. Worked: the drive at port 1, target 0,
// letter E gives the list line starting " 1-0-0-0 E:", its BY01 as the old firmware and RI02 as
// the new one, with the title taken from the area text set here.
void StartupTest::normalStartSelectsAndShowsTheVersions() {
    SimulatedMachine machine(MachineWith({ShippedDrive('E', 1, 0)}));
    TestArea area;
    area.Switch(Switch::Warning, 0).Text(patch::WindowTitle, "Flash Program for TAVO DVD RW PZK-356C");
    RunWindow(area, {}, [](TVarnexMain& window) {
        QCOMPARE(window.windowTitle(), QString("Flash Program for TAVO DVD RW PZK-356C"));
        // The close button hint is cleared, matching the disabled close box in startupPaths.
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(window.cboDrives->currentText(), QString(" 1-0-0-0 E:TAVO    DVD RW PZK-356C  BY01"));
        QCOMPARE(window.lblOldFW->text(), QString("BY01"));
        QCOMPARE(window.lblNewFW->text(), QString("RI02"));
        QVERIFY(window.cmdUpdate->isEnabled());
        QCOMPARE(window.lblPercent->text(), QString("0 %"));
        // Before any update the percent reads 0 and the message line is empty.
        QCOMPARE(window.lblMsg->text(), QString());
        // The scan left the selected drive open on the list's device object.
        QCOMPARE(window.Devices[0]->GetCurrentIndex(), 0);
    });
}
