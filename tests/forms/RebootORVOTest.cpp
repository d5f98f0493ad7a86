// The notebook edition's restart notice: its controls and texts, and its one
// way out, the restart button.

#include "forms/RebootORVO.h"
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

// Checks the design as built, before Localize is called: fixed geometry, English texts, an icon
// and image that are present, and black label text.
void RebootORVOTest::controlsAtTheirPlaces() {
    TRebootORVO form(nullptr);
    QCOMPARE(form.size(), QSize(402, 174));
    // Equal minimum and maximum sizes mean the form cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QString("Reboot Warning"));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.Label1->pos(), QPoint(52, 12));
    QCOMPARE(form.Label1->text(), QString("FW updating is completely successful."));
    QCOMPARE(form.cmdRebootORVONow->geometry(), QRect(151, 112, 102, 25));
    QCOMPARE(form.cmdRebootORVONow->text(), QString("Reboot"));
    QCOMPARE(form.cmdRebootORVONow->toolTip(), QString("RebootORVO Now"));
    // Being the default button is what makes Enter press it, which
    // onlyItsButtonClosesItAndRestarts relies on.
    QVERIFY(form.cmdRebootORVONow->isDefault());
    QCOMPARE(form.Image1->geometry(), QRect(12, 8, 32, 32));
    QVERIFY(!form.Image1->pixmap().isNull());
    QCOMPARE(form.Label2->geometry(), QRect(52, 52, 329, 45));
    QVERIFY(form.Label2->wordWrap());
    QCOMPARE(
        form.Label2->text(),
        QString("After reboot, updated program will be available.\nPlease shutdown Windows and reboot."));
    for (const QLabel* label : {form.Label1, form.Label2}) {
        QCOMPARE(FontColor(label), ColorBlack);
    }
    // One button, no close box.
    QCOMPARE(form.findChildren<QPushButton*>().size(), 1);
    // None of the title-bar hints is set, so the window offers no close box, system menu, minimize
    // or maximize.
    QVERIFY(!(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void RebootORVOTest::textsAndFontsPerLanguage() {
    struct Case {
        int Language;
        const char* Caption;
        const char* Label1;
        const char* Label2;
        const char* Button;
        const char* Family; // null: the design's own fonts stay
        int LabelPixels;
        bool Bold;
    };
    // Languages 0, 1 and 2 are the English design, Traditional Chinese and Japanese. Japanese
    // labels use 12 pixels and no bold, while the others use 11 pixels in bold.
    const Case cases[] = {
        {0, "Reboot Warning", "FW updating is completely successful.",
         "After reboot, updated program will be available.\nPlease shutdown Windows and reboot.", "Reboot",
         nullptr, 11, true},
        {1, "重新啟動警告", "韌體更新已經完全成功 !",
         "新的韌體在重新啟動之後才能正常運作.\n請關閉視窗作業系統並重新啟動.", "重新啟動",
         TraditionalChineseFamily, 11, true},
        {2, "再起動警告", "ファームウェアのアップデートは、正常に終了しました。",
         "更新された内容は、コンピュータの再起動後有効になります。\nWindowsを終了し、コンピュータを再起動して"
         "くださ"
         "い。",
         "再起動", JapaneseFamily, 12, false},
    };
    for (const Case& c : cases) {
        // Every failure message is tagged with the language, so a failing case can be told apart.
        const QByteArray where = "language " + QByteArray::number(c.Language);
        TRebootORVO form(nullptr);
        form.Localize(c.Language);
        QVERIFY2(form.windowTitle() == QString::fromUtf8(c.Caption), where);
        QVERIFY2(form.Label1->text() == QString::fromUtf8(c.Label1), where);
        QVERIFY2(form.Label2->text() == QString::fromUtf8(c.Label2), where);
        QVERIFY2(form.cmdRebootORVONow->text() == QString::fromUtf8(c.Button), where);
        for (const QLabel* label : {form.Label1, form.Label2}) {
            const QByteArray what = where + ": " + label->objectName().toUtf8();
            // English keeps the design's own fonts, so only its size and weight are checked.
            if (c.Family != nullptr) {
                QVERIFY2(label->font().family() == c.Family, what);
            }
            QVERIFY2(label->font().pixelSize() == c.LabelPixels, what);
            QVERIFY2(label->font().bold() == c.Bold, what);
            // Longer translations must still fit: each label keeps its whole text inside its own
            // box and inside the form.
            QVERIFY2(ShowsWholeText(label), what + " is cut off");
            QVERIFY2(form.rect().contains(label->geometry()), what + " leaves the form");
        }
        const QPushButton* button = form.cmdRebootORVONow;
        if (c.Family != nullptr) {
            QVERIFY2(button->font().family() == c.Family, where);
        }
        // The button stays at 11 pixels in every language, even where the labels grow to 12.
        QVERIFY2(button->font().pixelSize() == 11, where);
        QVERIFY2(button->font().bold() == c.Bold, where);
        QVERIFY2(ShowsWholeCaption(button), where + ": the button is too narrow");
    }
}

// Only the button closes the form, whether clicked or pressed with Enter as the default button,
// and each such close records exactly one forced reboot. Esc and the window system's close leave
// the form open and record nothing.
void RebootORVOTest::onlyItsButtonClosesItAndRestarts() {
    struct Case {
        const char* Name;
        std::function<void(TRebootORVO&)> Act;
        bool Closes;
        std::vector<unsigned> Restarts;
    };
    // One request, with EWX_REBOOT and EWX_FORCE combined in a single flags value.
    const std::vector<unsigned> oneForcedRestart{EWX_REBOOT | EWX_FORCE};
    const Case cases[] = {
        {"Reboot button", [](TRebootORVO& f) { f.cmdRebootORVONow->click(); }, true, oneForcedRestart},
        {"Enter", [](TRebootORVO& f) { PressKey(f, Qt::Key_Return); }, true, oneForcedRestart},
        {"Esc", [](TRebootORVO& f) { PressKey(f, Qt::Key_Escape); }, false, {}},
        {"window system's close", [](TRebootORVO& f) { CloseBox(f); }, false, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh simulated machine, so the restarts read back are only this
        // case's.
        SimulatedMachine machine(MachineWith({}));
        TRebootORVO form(nullptr);
        form.Localize(1);
        // A form that the action leaves open is closed by RunModal with done(-1), which records no
        // restart.
        const ModalRun run = RunModal(form, [&](ModalForm&) { c.Act(form); });
        QVERIFY2(run.Shown, c.Name);
        QVERIFY2(run.ClosedByAction == c.Closes, c.Name);
        QVERIFY2(RestartsOf(machine.Path()) == c.Restarts, c.Name);
    }
}
