/*
 * Checks that MessageDlg and MessageBox reach whichever dialog service is installed and return its
 * answer. A RecordingDialogService installs itself when constructed and puts back the previous
 * service when destroyed, so nested ones stack. A message asked from a worker thread is recorded
 * as asked on the application's thread, served while the main thread pumps messages.
 * QtDialogService is also driven for real: a zero-delay timer clicks a button of the modal
 * QMessageBox, and the test checks the icon, caption, text and font family the box showed.
 */
#include "platform/ui/DialogService.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/QtDialogService.h"
#include "tests/ui/RecordingDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Argc and Argv are declared before App, so they are initialised before App's constructor receives
// them; Argv ends with a null pointer and points at the writable Name buffer.
class DialogServiceTest : public ::testing::Test {
protected:
    int Argc = 1;
    char Name[8] = "test_ui";
    char* Argv[2] = {Name, nullptr};
    ui::Application App{Argc, Argv};
};

TEST_F(DialogServiceTest, MessageDlgAndMessageBoxReachTheInstalledServiceAndItsAnswerComesBack) {
    testing_ui::RecordingDialogService dialogs;
    // Answers are used in queue order: the first dialog gets No, the second gets Cancel.
    dialogs.Answer(ui::ModalResult::No);
    dialogs.Answer(ui::ModalResult::Cancel);
    EXPECT_EQ(ui::MessageDlg("go on?", ui::MsgDlgType::Warning, ui::MsgDlgButtons::YesNo),
              ui::ModalResult::No);
    EXPECT_EQ(ui::MessageBox("denied", "Error ...", ui::MsgDlgType::Error, ui::MsgDlgButtons::OkCancel),
              ui::ModalResult::Cancel);

    ASSERT_EQ(dialogs.Shown.size(), 2u);
    const ui::DialogRequest& first = dialogs.Shown[0].Request;
    EXPECT_EQ(first.Kind, ui::DialogKind::MessageDlg);
    EXPECT_EQ(first.Text, "go on?");
    // MessageDlg carries no caption of its own; only MessageBox passes one.
    EXPECT_TRUE(first.Caption.isEmpty());
    EXPECT_EQ(first.Type, ui::MsgDlgType::Warning);
    EXPECT_EQ(first.Buttons, ui::MsgDlgButtons::YesNo);
    const ui::DialogRequest& second = dialogs.Shown[1].Request;
    EXPECT_EQ(second.Kind, ui::DialogKind::MessageBox);
    EXPECT_EQ(second.Caption, "Error ...");
    EXPECT_EQ(second.Type, ui::MsgDlgType::Error);
}

TEST_F(DialogServiceTest, RemovingAServiceRestoresTheOneBefore) {
    testing_ui::RecordingDialogService outer;
    {
        testing_ui::RecordingDialogService inner;
        // Constructing inner installed it over outer; leaving this scope must restore outer.
        EXPECT_EQ(&ui::CurrentDialogService(), &inner);
    }
    EXPECT_EQ(&ui::CurrentDialogService(), &outer);
    ui::MessageDlg("x", ui::MsgDlgType::Information, ui::MsgDlgButtons::Ok);
    EXPECT_EQ(outer.Shown.size(), 1u);
}

TEST_F(DialogServiceTest, AMessageFromAWorkerIsAskedOnTheMainThreadWhileTheWorkerWaits) {
    testing_ui::RecordingDialogService dialogs;
    dialogs.Answer(ui::ModalResult::Cancel);
    std::atomic<bool> done{false};
    ui::ModalResult answer = ui::ModalResult::None;
    std::thread worker([&] {
        answer = ui::MessageDlg("from worker", ui::MsgDlgType::Confirmation, ui::MsgDlgButtons::OkCancel);
        done = true;
    });
    // The worker blocks inside MessageDlg until the main thread serves it, so the main thread
    // pumps in up to 5000 rounds with a 1 ms sleep each, stopping as soon as the worker sets done.
    for (int i = 0; i < 5000 && !done; ++i) {
        App.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    // The recorded thread must be the application's thread, not the worker's.
    EXPECT_EQ(dialogs.Shown[0].AskedOn, QApplication::instance()->thread());
    EXPECT_EQ(answer, ui::ModalResult::Cancel);
}

// The Qt service for real: a modal QMessageBox that a timer answers by
// pressing one of its buttons, as a user would.
struct QtCase {
    ui::DialogKind Kind;
    ui::MsgDlgType Type;
    ui::MsgDlgButtons Buttons;
    // Press is the button the timer clicks. The Expected fields hold what the box must show and
    // what Show must return.
    QMessageBox::StandardButton Press;
    QString Caption;
    QMessageBox::Icon ExpectedIcon;
    QString ExpectedCaption;
    ui::ModalResult ExpectedResult;
};

TEST_F(DialogServiceTest, QtDialogsShowTypeCaptionAndButtonsAndReturnThePressedOne) {
    App.SetTitle("Varnex");
    // With an empty caption, a MessageDlg takes its caption from its type, and an ExceptionBox
    // takes the application title "Varnex" set above. A MessageBox keeps the caption it was given.
    const QtCase cases[] = {
        {ui::DialogKind::MessageDlg, ui::MsgDlgType::Warning, ui::MsgDlgButtons::YesNo, QMessageBox::No, "",
         QMessageBox::Warning, "Warning", ui::ModalResult::No},
        {ui::DialogKind::MessageDlg, ui::MsgDlgType::Warning, ui::MsgDlgButtons::OkCancel,
         QMessageBox::Cancel, "", QMessageBox::Warning, "Warning", ui::ModalResult::Cancel},
        {ui::DialogKind::MessageDlg, ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok, QMessageBox::Ok, "",
         QMessageBox::Critical, "Error", ui::ModalResult::Ok},
        {ui::DialogKind::MessageDlg, ui::MsgDlgType::Confirmation, ui::MsgDlgButtons::YesNo, QMessageBox::Yes,
         "", QMessageBox::Question, "Confirm", ui::ModalResult::Yes},
        {ui::DialogKind::MessageBox, ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok, QMessageBox::Ok,
         "Error ...", QMessageBox::Critical, "Error ...", ui::ModalResult::Ok},
        {ui::DialogKind::ExceptionBox, ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok, QMessageBox::Ok, "",
         QMessageBox::Critical, "Varnex", ui::ModalResult::Ok},
    };
    ui::QtDialogService service;
    for (const QtCase& c : cases) {
        QString seenCaption;
        QString seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // Show runs the box's own modal loop, so this timer fires while the box is the active
        // modal widget. A failed ASSERT only returns from the lambda.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenCaption = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            ASSERT_NE(box->button(c.Press), nullptr);
            box->button(c.Press)->click();
        });
        ui::DialogRequest request;
        request.Kind = c.Kind;
        // Text that looks like markup must come back unchanged from the box's text().
        request.Text = "<b>plain</b>";
        request.Caption = c.Caption;
        request.Type = c.Type;
        request.Buttons = c.Buttons;
        // The expected caption is streamed so a failure names the case.
        EXPECT_EQ(service.Show(request), c.ExpectedResult) << c.ExpectedCaption.toStdString();
        EXPECT_EQ(seenCaption, c.ExpectedCaption);
        EXPECT_EQ(seenText, "<b>plain</b>");
        EXPECT_EQ(seenIcon, c.ExpectedIcon);
    }
}

} // namespace

namespace {

// Each case shows a box whose text is in one script and reads the font family the box used.
TEST_F(DialogServiceTest, QtDialogsTakeTheFamilyOfTheirTextsScript) {
    // Han characters alone are read as Traditional Chinese; kana make a text
    // Japanese; Latin text keeps the box's own family.
    const struct {
        const char* Text;
        const char* Family; // empty: not a CJK family
    } cases[] = {
        {"無法更新韌體 ! 請與您的經銷商連絡 !", TraditionalChineseFamily},
        {"ファームウェアアップデートができません。", JapaneseFamily},
        {"Unable to flash firmware.", ""},
    };
    ui::QtDialogService service;
    for (const auto& c : cases) {
        QString family;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            family = box->font().family();
            box->button(QMessageBox::Ok)->click();
        });
        ui::DialogRequest request;
        // Only the text is set; every other field of the request keeps its default.
        request.Text = QString::fromUtf8(c.Text);
        service.Show(request);
        // An empty Family means no CJK family is expected, so the test checks only that the box
        // chose neither of the two CJK families.
        if (*c.Family != '\0') {
            EXPECT_EQ(family, QString::fromLatin1(c.Family)) << c.Text;
        } else {
            EXPECT_NE(family, QString::fromLatin1(TraditionalChineseFamily));
            EXPECT_NE(family, QString::fromLatin1(JapaneseFamily));
        }
    }
}

} // namespace
