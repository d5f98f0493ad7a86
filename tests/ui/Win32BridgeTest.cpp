/*
 * Checks that the win32 layer's MessageBoxA and its message-pumping wait are routed into the
 * Qt-based ui layer. Each message box becomes a dialog request, which the RecordingDialogService
 * records and answers with the result set beforehand, and that result comes back as the Win32
 * button id. ProcessPendingMessages runs events already queued in Qt. The fixture builds a fresh
 * ui::Application before each test body.
 */
#include "platform/ui/Application.h"
#include "platform/win32/Api.h"
#include "platform/win32/DialogService.h"
#include "tests/ui/RecordingDialogService.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

class Win32BridgeTest : public ::testing::Test {
protected:
    // Argc, Name and Argv are declared before App because members are initialized in declaration
    // order, and App is built from them.
    int Argc = 1;
    // Seven characters plus the terminating NUL fill the eight bytes exactly.
    char Name[8] = "test_ui";
    char* Argv[2] = {Name, nullptr};
    ui::Application App{Argc, Argv};
};

// One row per Win32 style: the style bits, the answer the recording service gives, and the dialog
// type, buttons and returned id expected for it.
struct BoxCase {
    UINT Type;
    ui::ModalResult Answer;
    ui::MsgDlgType Icon;
    ui::MsgDlgButtons Buttons;
    int Id;
};

TEST_F(Win32BridgeTest, SystemMessageBoxesOfTheLowerLayersReachTheDialogService) {
    const BoxCase cases[] = {
        {win32::MB_ICONERROR | win32::MB_OK, ui::ModalResult::Ok, ui::MsgDlgType::Error,
         ui::MsgDlgButtons::Ok, win32::IDOK},
        {win32::MB_ICONWARNING | win32::MB_OKCANCEL, ui::ModalResult::Cancel, ui::MsgDlgType::Warning,
         ui::MsgDlgButtons::OkCancel, win32::IDCANCEL},
        {win32::MB_ICONQUESTION | win32::MB_YESNO, ui::ModalResult::No, ui::MsgDlgType::Confirmation,
         ui::MsgDlgButtons::YesNo, win32::IDNO},
        {win32::MB_ICONINFORMATION | win32::MB_YESNO, ui::ModalResult::Yes, ui::MsgDlgType::Information,
         ui::MsgDlgButtons::YesNo, win32::IDYES},
    };
    testing_ui::RecordingDialogService dialogs;
    for (const BoxCase& c : cases) {
        // The answer is set before each call so that the id MessageBoxA returns can be checked
        // against it.
        dialogs.Answer(c.Answer);
        EXPECT_EQ(MessageBoxA(nullptr, "LoadLibrary:\nWNASPI32.DLL not found.", "Error FS 002", c.Type),
                  c.Id);
        // back() is the request made by this iteration's call, since each call appends one.
        const ui::DialogRequest& shown = dialogs.Shown.back().Request;
        EXPECT_EQ(shown.Kind, ui::DialogKind::MessageBox);
        EXPECT_EQ(shown.Text, "LoadLibrary:\nWNASPI32.DLL not found.");
        EXPECT_EQ(shown.Caption, "Error FS 002");
        EXPECT_EQ(shown.Type, c.Icon);
        EXPECT_EQ(shown.Buttons, c.Buttons);
    }
}

TEST_F(Win32BridgeTest, PumpingWaitsOfTheLowerLayersProcessQtEvents) {
    int ran = 0;
    // A zero-delay single shot is only queued; it runs when Qt events are processed, so ran
    // becomes 1 only if ProcessPendingMessages processes them.
    QTimer::singleShot(0, [&] { ++ran; });
    win32::ProcessPendingMessages();
    EXPECT_EQ(ran, 1);
}

} // namespace
