// The update confirmation: its controls, its texts in the three languages,
// and the answer it leaves in the caller's byte.

#include "forms/UpdateCfm.h"
#include "platform/ui/FormFonts.h"
#include "tests/forms/FormRun.h"
#include "tests/forms/FormTests.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace testing_forms;

// Checks the design state before Localize: fixed size, caption, every control's place, the version
// box's contents and the default button.
void UpdateCfmTest::controlsAtTheirPlaces() {
    TUpdateCfm form(nullptr);
    QCOMPARE(form.size(), QSize(462, 212));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QString("Update Confirm ..."));
    struct Place {
        const char* Name;
        QRect Geometry; // an empty size: the label sizes to its text
    };
    // The version labels' places are relative to GroupBox1, not the form, because they are its
    // children (checked below). For example, Label2 at (13, 16) sits inside the box's own
    // rectangle.
    const Place places[] = {
        {"cmdCancel", {271, 177, 96, 25}}, {"cmdOK", {119, 177, 96, 25}},     {"Label1", {52, 12, 396, 41}},
        {"Image1", {8, 8, 32, 32}},        {"GroupBox1", {48, 56, 389, 109}}, {"Label2", {13, 16, 0, 0}},
        {"Label3", {117, 40, 0, 0}},       {"Label4", {221, 40, 0, 0}},       {"Label5", {37, 64, 0, 0}},
        {"lblOldFW", {125, 64, 0, 0}},     {"lblNewFW", {245, 64, 0, 0}},     {"Label8", {185, 64, 0, 0}},
    };
    for (const Place& place : places) {
        // The lookup is by object name, so each entry's Name must match a child's objectName. A
        // missing widget fails with that name.
        const auto* widget = form.findChild<QWidget*>(place.Name);
        QVERIFY2(widget != nullptr, place.Name);
        // A zero-size entry compares only the top-left corner. Label2 {13, 16, 0, 0} checks its
        // position, while cmdOK {119, 177, 96, 25} checks its full geometry.
        if (place.Geometry.isEmpty()) {
            QCOMPARE(widget->pos(), place.Geometry.topLeft());
        } else {
            QCOMPARE(widget->geometry(), place.Geometry);
        }
    }
    // The seven labels of the version box are inside it.
    for (const QLabel* label :
         {form.Label2, form.Label3, form.Label4, form.Label5, form.lblOldFW, form.lblNewFW, form.Label8}) {
        // The parent check is what makes the box-relative coordinates in the table meaningful.
        QCOMPARE(label->parentWidget(), form.GroupBox1);
        QVERIFY2(form.GroupBox1->rect().contains(label->geometry()), qPrintable(label->objectName()));
    }
    // The version labels hold placeholder texts until the caller fills them.
    QCOMPARE(form.lblOldFW->text(), QString("XXXX"));
    QCOMPARE(form.Label8->text(), QString("-->"));
    QVERIFY(form.Label1->wordWrap());
    QVERIFY(form.Label2->font().underline());
    QCOMPARE(FontColor(form.lblNewFW), ColorNavy);
    QCOMPARE(FontColor(form.Label1), ColorBlack);
    QVERIFY(!form.Image1->pixmap().isNull());
    QVERIFY(form.cmdOK->isDefault());
}

// Each case localises a fresh form that already holds caller-set versions, then checks texts,
// fonts, fit and alignment.
void UpdateCfmTest::textsAndFontsPerLanguage() {
    struct Case {
        int Language;
        const char* Caption;
        const char* Label1;
        const char* Label2;
        const char* Label3;
        const char* Label4;
        const char* Label5;
        const char* cmdOK;
        const char* cmdCancel;
        const char* LabelFamily; // null: the design's own fonts stay
        int LabelPixels;
        // Labels and buttons have separate sizes because Japanese enlarges the labels to 12 pixels
        // but keeps the buttons at 11.
        int ButtonPixels;
    };
    const Case cases[] = {
        {0, "Update Confirm ...",
         "After you click the Update button, target drive will ejected then this program starts FW updating.",
         "FW Information", "Current", "After Updating", "Version", "Update", "Cancel", nullptr, 11, 11},
        {1, "更新確認 ...", "您按了更新的按鈕以後 , 您所選擇的光碟機托盤會退出 , 然後這個程式將更新韌體",
         "韌體資訊", "目前", "更新後", "版本", "更新", "取消", TraditionalChineseFamily, 11, 11},
        {2, "ファームウェアの確認",
         "ファームウェアのアップデートを行います。\n[アップデート]ボタンをクリックすると、対象ドライブがイジ"
         "ェクトされアップデートが開始されます。",
         "ファームウェアの確認", "現在", "アップデート", "Version", "アップデート", "キャンセル",
         JapaneseFamily, 12, 11},
        // Any other language value is English.
        {9, "Update Confirm ...",
         "After you click the Update button, target drive will ejected then this program starts FW updating.",
         "FW Information", "Current", "After Updating", "Version", "Update", "Cancel", nullptr, 11, 11},
    };
    for (const Case& c : cases) {
        const QByteArray where = "language " + QByteArray::number(c.Language);
        TUpdateCfm form(nullptr);
        // The caller fills the versions before it localises the form.
        form.lblOldFW->setText("BY01");
        form.lblNewFW->setText("RI02");
        // Taken before Localize, so the comparison near the end measures only what localisation
        // did to Label5.
        const int label5Right = form.Label5->geometry().right();
        form.Localize(c.Language);

        QCOMPARE(form.windowTitle(), QString::fromUtf8(c.Caption));
        QCOMPARE(form.Label1->text(), QString::fromUtf8(c.Label1));
        QCOMPARE(form.Label2->text(), QString::fromUtf8(c.Label2));
        QCOMPARE(form.Label3->text(), QString::fromUtf8(c.Label3));
        QCOMPARE(form.Label4->text(), QString::fromUtf8(c.Label4));
        QCOMPARE(form.Label5->text(), QString::fromUtf8(c.Label5));
        QCOMPARE(form.cmdOK->text(), QString::fromUtf8(c.cmdOK));
        QCOMPARE(form.cmdCancel->text(), QString::fromUtf8(c.cmdCancel));
        // Localize must leave the version texts and the arrow alone, even though it rewrites every
        // other label.
        QCOMPARE(form.lblOldFW->text(), QString("BY01"));
        QCOMPARE(form.lblNewFW->text(), QString("RI02"));
        QCOMPARE(form.Label8->text(), QString("-->"));

        // Only Label1 to Label5 are translated and re-fonted; the version labels and the arrow are
        // checked separately.
        for (const QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5}) {
            const QByteArray what = where + ": " + label->objectName().toUtf8();
            // A null family means the design's fonts stay, so no family is asserted for English or
            // for the unknown language 9.
            if (c.LabelFamily != nullptr) {
                QVERIFY2(label->font().family() == c.LabelFamily, what);
            }
            QVERIFY2(label->font().pixelSize() == c.LabelPixels, what);
            QVERIFY2(ShowsWholeText(label), what + " is cut off");
        }
        for (const QPushButton* button : {form.cmdOK, form.cmdCancel}) {
            const QByteArray what = where + ": " + button->objectName().toUtf8();
            if (c.LabelFamily != nullptr) {
                QVERIFY2(button->font().family() == c.LabelFamily, what);
            }
            QVERIFY2(button->font().pixelSize() == c.ButtonPixels, what);
            QVERIFY2(ShowsWholeCaption(button), what + " is too narrow");
        }
        // Japanese is plain; the other languages keep the design's bold.
        QCOMPARE(form.Label1->font().bold(), c.Language != 2);
        QCOMPARE(form.cmdOK->font().bold(), c.Language != 2);
        // Label5 is right-aligned: a text of another width keeps its right edge.
        QCOMPARE(form.Label5->geometry().right(), label5Right);
        // The versions keep the design's font.
        QCOMPARE(form.lblNewFW->font(), FormFont("Tahoma", 11, true));
    }
}

// Each case runs a fresh form whose answer goes to a local byte. Both the byte and the modal
// result are then compared.
void UpdateCfmTest::answersByButtonAndKey() {
    struct Case {
        const char* Name;
        std::function<void(TUpdateCfm&)> Act;
        std::uint8_t Result;
        ui::ModalResult Modal;
    };
    const Case cases[] = {
        {"Update button", [](TUpdateCfm& f) { f.cmdOK->click(); }, 1, ui::ModalResult::Ok},
        {"Cancel button", [](TUpdateCfm& f) { f.cmdCancel->click(); }, 0, ui::ModalResult::Cancel},
        {"Enter", [](TUpdateCfm& f) { PressKey(f, Qt::Key_Return); }, 1, ui::ModalResult::Ok},
        {"Esc", [](TUpdateCfm& f) { PressKey(f, Qt::Key_Escape); }, 0, ui::ModalResult::Cancel},
    };
    for (const Case& c : cases) {
        TUpdateCfm form(nullptr);
        std::uint8_t result = 7; // neither answer
        // The target is set before the run, so the button handler can write 1 for Update and 0 for
        // Cancel into it.
        form.SetResultTarget(&result);
        form.Localize(0);
        const ModalRun run = RunModal(form, [&](ModalForm&) { c.Act(form); });
        QVERIFY2(run.Shown, c.Name);
        QVERIFY2(run.ClosedByAction, c.Name);
        // Starting at 7 tells a written 0 (Cancel or Esc) apart from a byte that was never
        // written.
        QVERIFY2(result == c.Result, c.Name);
        QVERIFY2(run.Result == c.Modal, c.Name);
    }
    // Without a result byte the buttons only close the form.
    TUpdateCfm form(nullptr);
    // This form is new and never got SetResultTarget, so clicking Update must close it without
    // needing a target.
    QVERIFY(RunModal(form, [&](ModalForm&) { form.cmdOK->click(); }).ClosedByAction);
}

// The window has a title bar but no close box or system menu, and a close request from the window
// system is refused.
void UpdateCfmTest::onlyItsButtonsCloseIt() {
    TUpdateCfm form(nullptr);
    QVERIFY(!(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(form.windowFlags() & Qt::WindowTitleHint);
    std::uint8_t result = 7;
    form.SetResultTarget(&result);
    // CloseBox asks the window system to close the form. The run must not end, and the byte must
    // keep its starting 7.
    const ModalRun run = RunModal(form, [](ModalForm& f) { CloseBox(f); });
    QVERIFY(run.Shown);
    QVERIFY(!run.ClosedByAction);
    QCOMPARE(result, std::uint8_t{7});
}
