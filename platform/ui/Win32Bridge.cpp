/*
 * Routes the system layer's message boxes and message pumping into the ui layer. A single
 * file-scope Bridge implements win32::DialogService: it turns the MessageBoxA type bits into an
 * icon and a button set, decodes the UTF-8 texts into QStrings, shows them through the ui layer's
 * MessageBox, and maps the chosen ModalResult back to a Windows button id. InstallWin32Bridge
 * swaps the bridge in once and keeps the service it replaced, and RemoveWin32Bridge puts that one
 * back. The Installed flag makes a repeated install or remove do nothing.
 */
#include "platform/ui/Win32Bridge.h"

#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/win32/DialogService.h"
#include "platform/win32/Types.h"

#include <QCoreApplication>

namespace ui {
namespace {

MsgDlgType IconOf(win32::UINT type) {
    // Masking with 0xF0 keeps only the icon field, so the button bits in the low four do not
    // disturb the match (MB_ICONQUESTION | MB_YESNO gives Confirmation).
    switch (type & 0xF0u) {
    case win32::MB_ICONERROR:
        return MsgDlgType::Error;
    case win32::MB_ICONQUESTION:
        return MsgDlgType::Confirmation;
    case win32::MB_ICONWARNING:
        return MsgDlgType::Warning;
    default: // a plain box without icon shows as information
        return MsgDlgType::Information;
    }
}

MsgDlgButtons ButtonsOf(win32::UINT type) {
    // Masking with 0x0F keeps only the button field, so any icon bits are ignored here.
    switch (type & 0x0Fu) {
    case win32::MB_OKCANCEL:
        return MsgDlgButtons::OkCancel;
    case win32::MB_YESNO:
        return MsgDlgButtons::YesNo;
    default: // MB_OK and the button sets the program never asks for
        return MsgDlgButtons::Ok;
    }
}

int IdOf(ModalResult result) {
    switch (result) {
    case ModalResult::Ok:
        return win32::IDOK;
    case ModalResult::Yes:
        return win32::IDYES;
    case ModalResult::No:
        return win32::IDNO;
    case ModalResult::Cancel:
    // A box closed without a choice reads as cancelled, the same id as the Cancel button.
    case ModalResult::None:
        return win32::IDCANCEL;
    }
    // Reached only by a value outside the enumerators; it reads as cancelled as well.
    return win32::IDCANCEL;
}

class Bridge : public win32::DialogService {
public:
    int ShowMessageBox(win32::HWND, std::string_view text, std::string_view caption,
                       win32::UINT type) override {
        // The program's texts are UTF-8 byte strings.
        return IdOf(MessageBox(QString::fromUtf8(text.data(), qsizetype(text.size())),
                               QString::fromUtf8(caption.data(), qsizetype(caption.size())), IconOf(type),
                               ButtonsOf(type)));
    }

    // The current Application does its own message processing first. With only a Qt core
    // application, plain Qt event processing runs. With neither, nothing is pumped.
    void ProcessMessages() override {
        if (Application* app = Application::Current()) {
            app->ProcessMessages();
        } else if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents();
        }
    }
};

Bridge TheBridge;
win32::DialogService* Before = nullptr;
bool Installed = false;

} // namespace

// This build has the system layer, so the result is true even on a repeated call.
bool InstallWin32Bridge() {
    if (!Installed) {
        Before = win32::SetDialogService(&TheBridge);
        Installed = true;
    }
    return true;
}

void RemoveWin32Bridge() {
    if (Installed) {
        win32::SetDialogService(Before);
        Installed = false;
    }
}

} // namespace ui
