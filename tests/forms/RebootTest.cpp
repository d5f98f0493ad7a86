// The restart question: its controls and texts, and the restart requests
// that reach the simulated machine - none for Later, exactly one for Now.

#include "forms/Reboot.h"
#include "platform/ui/FormFonts.h"
#include "platform/win32/Types.h"
#include "tests/forms/FormRun.h"
#include "tests/forms/FormTests.h"
#include "tests/window/SimulatedMachine.h"

#include <QLabel>
#include <QPushButton>

using namespace testing_forms;
using testing_window::MachineWith;
using testing_window::SimulatedMachine;

namespace {

// A forced restart, as the machine records it.
const std::vector<unsigned> OneForcedRestart{EWX_REBOOT | EWX_FORCE};

} // namespace

// Checks the form as constructed, before any Localize call. Equal minimum and maximum sizes mean
// the window cannot be resized, and the positions are the design's own.
void RebootTest::controlsAtTheirPlaces() {
    TReboot form(nullptr);
    QCOMPARE(form.size(), QSize(310, 131));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QString("Reboot Warning"));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.Label1->pos(), QPoint(56, 28));
    QCOMPARE(form.Label1->text(), QString("Your computer needs to be rebooted."));
    QCOMPARE(FontColor(form.Label1), ColorNavy);
    QCOMPARE(form.cmdRebootLater->geometry(), QRect(71, 68, 77, 25));
    QCOMPARE(form.cmdRebootLater->text(), QString("&Later"));
    QCOMPARE(form.cmdRebootLater->toolTip(), QString("Reboot Later"));
    QCOMPARE(form.cmdRebootNow->geometry(), QRect(163, 68, 77, 25));
    QCOMPARE(form.cmdRebootNow->text(), QString("&Now"));
    QCOMPARE(form.cmdRebootNow->toolTip(), QString("Reboot Now"));
    // Now being the default button is what lets Enter restart the machine in the behaviour test
    // below.
    QVERIFY(form.cmdRebootNow->isDefault());
    QCOMPARE(form.Image1->geometry(), QRect(8, 16, 32, 32));
    QVERIFY(!form.Image1->pixmap().isNull());
    // None of the four title-bar hints may be set, so the window system offers no close box and no
    // system menu. The Esc and close cases below depend on this.
    QVERIFY(!(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

// Each language gets a fresh form, so no font or text from an earlier case carries over into
// Localize.
void RebootTest::textsAndFontsPerLanguage() {
    struct Case {
        int Language;
        const char* Caption;
        const char* Label1;
        const char* Later;
        const char* Now;
        const char* Family; // null: the design's own fonts stay
        // The label's size is per language: Japanese uses 12 pixels and plain weight. The buttons
        // stay at 11 pixels in every case (see the check on the buttons).
        int LabelPixels;
        bool Bold;
    };
    const Case cases[] = {
        {0, "Reboot Warning", "Your computer needs to be rebooted.", "Later", "Now", nullptr, 11, true},
        {1, "重新啟動警告", "您的電腦必須重新啟動 !", "稍後", "立即", TraditionalChineseFamily, 11, true},
        {2, "再起動警告", "システムを再起動する必要があります。 !", "あとで", "いま", JapaneseFamily, 12,
         false},
    };
    for (const Case& c : cases) {
        const QByteArray where = "language " + QByteArray::number(c.Language);
        TReboot form(nullptr);
        form.Localize(c.Language);
        QVERIFY2(form.windowTitle() == QString::fromUtf8(c.Caption), where);
        QVERIFY2(form.Label1->text() == QString::fromUtf8(c.Label1), where);
        QVERIFY2(form.cmdRebootLater->text() == QString::fromUtf8(c.Later), where);
        QVERIFY2(form.cmdRebootNow->text() == QString::fromUtf8(c.Now), where);
        QVERIFY2(form.Label1->font().pixelSize() == c.LabelPixels, where);
        QVERIFY2(form.Label1->font().bold() == c.Bold, where);
        // A translation longer than the design text must still fit the label and stay inside the
        // form.
        QVERIFY2(ShowsWholeText(form.Label1), where + ": Label1 is cut off");
        QVERIFY2(form.rect().contains(form.Label1->geometry()), where + ": Label1 leaves the form");
        QVERIFY2(FontColor(form.Label1) == ColorNavy, where);
        for (const QPushButton* button : {form.cmdRebootLater, form.cmdRebootNow}) {
            const QByteArray what = where + ": " + button->objectName().toUtf8();
            // English has no family here, so only size and weight are checked and the design's
            // family is left unasserted.
            if (c.Family != nullptr) {
                QVERIFY2(form.Label1->font().family() == c.Family, what);
                QVERIFY2(button->font().family() == c.Family, what);
            }
            QVERIFY2(button->font().pixelSize() == 11, what);
            QVERIFY2(button->font().bold() == c.Bold, what);
            QVERIFY2(ShowsWholeCaption(button), what + " is too narrow");
        }
    }
}

// Each case gets its own simulated machine, created before the form, so the restart requests
// recorded for one case cannot show up in the next.
void RebootTest::laterClosesWithoutRestartNowRestartsOnce() {
    struct Case {
        const char* Name;
        std::function<void(TReboot&)> Act;
        bool Closes;
        std::vector<unsigned> Restarts;
    };
    const Case cases[] = {
        {"Later", [](TReboot& f) { f.cmdRebootLater->click(); }, true, {}},
        {"Now", [](TReboot& f) { f.cmdRebootNow->click(); }, true, OneForcedRestart},
        {"Enter presses Now", [](TReboot& f) { PressKey(f, Qt::Key_Return); }, true, OneForcedRestart},
        // No cancel button and no close box: neither closes the form.
        {"Esc", [](TReboot& f) { PressKey(f, Qt::Key_Escape); }, false, {}},
        {"window system's close", [](TReboot& f) { CloseBox(f); }, false, {}},
    };
    for (const Case& c : cases) {
        SimulatedMachine machine(MachineWith({}));
        TReboot form(nullptr);
        form.Localize(0);
        // RunModal shows the form and runs the action while it is modal. ClosedByAction records
        // whether that action ended the modal run.
        const ModalRun run = RunModal(form, [&](ModalForm&) { c.Act(form); });
        QVERIFY2(run.Shown, c.Name);
        QVERIFY2(run.ClosedByAction == c.Closes, c.Name);
        // Later expects an empty list. Now and Enter expect exactly one forced reboot, so a second
        // request from a double handler would fail the comparison.
        QVERIFY2(RestartsOf(machine.Path()) == c.Restarts, c.Name);
    }
}

void RebootTest::refusedRestartStillCloses() {
    // An NT machine where the user lacks the shutdown privilege refuses the
    // restart; the form closes all the same.
    sim::MachineConfig config = MachineWith({});
    // Only the privilege changes; the rest of the machine is the same as in the cases above.
    config.ShutdownPrivilege = false;
    SimulatedMachine machine(config);
    TReboot form(nullptr);
    // No Localize call here: closing on Now does not depend on the form having been localised.
    const ModalRun run = RunModal(form, [&](ModalForm&) { form.cmdRebootNow->click(); });
    QVERIFY(run.ClosedByAction);
    // The refused request leaves nothing in the machine's record of restarts.
    QCOMPARE(RestartsOf(machine.Path()), std::vector<unsigned>{});
}
