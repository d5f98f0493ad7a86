// The notice for a drive that already has the newest firmware: its controls,
// its texts by language and visual style, the width that follows the message
// with the buttons centred, and the answer it leaves in the caller's byte.

#include "forms/ShowMsg.h"
#include "platform/ui/FormFonts.h"
#include "tests/forms/FormRun.h"
#include "tests/forms/FormTests.h"

#include <QLabel>
#include <QPushButton>

using namespace testing_forms;

namespace {

const char* const DesignMessage = "Your drive's Firmware is already the most updated ! ";
constexpr int DesignWidth = 362;

} // namespace

void ShowMsgTest::controlsAtTheirPlaces() {
    TShowMsg form(nullptr);
    QCOMPARE(form.size(), QSize(DesignWidth, 104));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.windowTitle(), QString("ShowMsg"));
    QCOMPARE(form.lblShowMsg->pos(), QPoint(56, 15));
    QCOMPARE(form.lblShowMsg->text(), QString(DesignMessage));
    QCOMPARE(form.lblShowMsg->font().family(), FamilyOf("Arial"));
    QCOMPARE(FontColor(form.lblShowMsg), ColorBlack);
    QCOMPARE(form.Image1->geometry(), QRect(8, 16, 32, 32));
    QVERIFY(!form.Image1->pixmap().isNull());
    QCOMPARE(form.cmdYes->geometry(), QRect(110, 68, 77, 25));
    QCOMPARE(form.cmdNo->geometry(), QRect(193, 68, 77, 25));
    QCOMPARE(form.cmdYes->text(), QString("&Yes"));
    QCOMPARE(form.cmdNo->text(), QString("&No"));
    QVERIFY(form.cmdYes->isDefault());
    // A dialog border with the close box only.
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void ShowMsgTest::textsAndWidthPerLanguageAndStyle() {
    struct Case {
        int Language;
        int VisualStyle;
        const char* Caption;
        const char* Message;
        const char* Yes;
        const char* No;
        const char* MessageFamily;
        int MessagePixels;
        bool WiderThanDesign;
    };
    const Case cases[] = {
        {0, 0, "Warning", "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
         "&Yes", "&No", "Arial", 11, false},
        // The Chinese editions' style: the message in the Chinese font at 9 pt.
        {0, 2, "Warning", "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
         "&Yes", "&No", TraditionalChineseFamily, 12, false},
        {1, 1, "Warning", "您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?", "確定", "取消",
         TraditionalChineseFamily, 11, false},
        // The long Japanese notice makes the form wider.
        {2, 0, "Warning",
         "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか？", "はい",
         "いいえ", JapaneseFamily, 11, true},
        {2, 2, "Warning",
         "お客様のドライブのファームウェアはすでに最新バージョンになっています。 \n継続しますか？", "はい",
         "いいえ", JapaneseFamily, 11, true},
        // Other styles keep the form's own caption, message and fonts.
        {2, 3, "ShowMsg", DesignMessage, "&Yes", "&No", "Arial", 11, false},
        {0, 3, "ShowMsg", DesignMessage, "&Yes", "&No", "Arial", 11, false},
        {1, -1, "ShowMsg", DesignMessage, "&Yes", "&No", "Arial", 11, false},
    };
    for (const Case& c : cases) {
        const QByteArray where =
            "language " + QByteArray::number(c.Language) + " style " + QByteArray::number(c.VisualStyle);
        TShowMsg form(nullptr);
        form.Localize(c.Language, c.VisualStyle);

        QVERIFY2(form.windowTitle() == QString::fromUtf8(c.Caption), where);
        QVERIFY2(form.lblShowMsg->text() == QString::fromUtf8(c.Message), where);
        QVERIFY2(form.cmdYes->text() == QString::fromUtf8(c.Yes), where);
        QVERIFY2(form.cmdNo->text() == QString::fromUtf8(c.No), where);
        QVERIFY2(form.lblShowMsg->font().family() == FamilyOf(c.MessageFamily), where);
        QVERIFY2(form.lblShowMsg->font().pixelSize() == c.MessagePixels, where);
        QVERIFY2(!form.lblShowMsg->font().bold(), where);
        QVERIFY2(ShowsWholeText(form.lblShowMsg), where + ": the message is cut off");

        // The form is as wide as the picture, the message and 34 pixels; the
        // buttons sit 10 pixels apart around its middle.
        const int width = 32 + form.lblShowMsg->width() + 34;
        QVERIFY2(form.width() == width, where);
        QVERIFY2(form.minimumWidth() == width && form.maximumWidth() == width, where + ": not fixed");
        QVERIFY2(form.height() == 104, where);
        QVERIFY2(form.cmdYes->x() == width / 2 - 77 - 5, where);
        QVERIFY2(form.cmdNo->x() == width / 2 + 5, where);
        QVERIFY2(form.cmdYes->y() == 68 && form.cmdNo->y() == 68, where);
        QVERIFY2(form.rect().contains(form.lblShowMsg->geometry()), where + ": the message leaves the form");
        QVERIFY2(!c.WiderThanDesign || form.width() > DesignWidth, where + ": not wider");
        for (const QPushButton* button : {form.cmdYes, form.cmdNo}) {
            QVERIFY2(ShowsWholeCaption(button), where + ": " + button->objectName().toUtf8());
        }
    }
}

void ShowMsgTest::answersByButtonKeyAndCloseBox() {
    struct Case {
        const char* Name;
        std::function<void(TShowMsg&)> Act;
        std::uint8_t Result;
        ui::ModalResult Modal;
    };
    // The byte starts at neither answer, to tell No from the close box, which
    // leaves it alone.
    const Case cases[] = {
        {"Yes button", [](TShowMsg& f) { f.cmdYes->click(); }, 1, ui::ModalResult::Yes},
        {"No button", [](TShowMsg& f) { f.cmdNo->click(); }, 0, ui::ModalResult::No},
        {"Enter", [](TShowMsg& f) { PressKey(f, Qt::Key_Return); }, 1, ui::ModalResult::Yes},
        {"Esc presses No", [](TShowMsg& f) { PressKey(f, Qt::Key_Escape); }, 0, ui::ModalResult::No},
        {"close box", [](TShowMsg& f) { CloseBox(f); }, 7, ui::ModalResult::Cancel},
    };
    for (const Case& c : cases) {
        TShowMsg form(nullptr);
        std::uint8_t result = 7;
        form.SetResultTarget(&result);
        form.Localize(0, 0);
        const ModalRun run = RunModal(form, [&](ModalForm&) { c.Act(form); });
        QVERIFY2(run.Shown, c.Name);
        QVERIFY2(run.ClosedByAction, c.Name);
        QVERIFY2(result == c.Result, c.Name);
        QVERIFY2(run.Result == c.Modal, c.Name);
    }
}
