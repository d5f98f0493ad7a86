#pragma once

// Every standard message the program shows - the message dialog, the system
// message box and the exception box - goes through one DialogService. The
// program installs the Qt one at start; tests install their own and answer
// the questions themselves, so a test sees exactly which message was shown
// and never blocks on a modal box.

#include <QString>

namespace ui {

// The dialog's kind, which also picks its icon.
enum class MsgDlgType { Warning, Error, Information, Confirmation };

enum class MsgDlgButtons { Ok, OkCancel, YesNo };

// The answer. None means the box was closed without one of its buttons.
enum class ModalResult { None, Ok, Cancel, Yes, No };

enum class DialogKind {
    MessageDlg,   // the form library's message dialog: its own caption and button texts
    MessageBox,   // the system message box: the caller's caption
    ExceptionBox, // an exception that reached the program entry
};

struct DialogRequest {
    DialogKind Kind = DialogKind::MessageDlg;
    QString Text;
    QString Caption; // empty for MessageDlg: the dialog picks the caption of its type
    MsgDlgType Type = MsgDlgType::Information;
    MsgDlgButtons Buttons = MsgDlgButtons::Ok;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the request modally on the main thread and returns the answer.
    virtual ModalResult Show(const DialogRequest& request) = 0;
};

// Installs `service` (not owned) for every later message; nullptr goes back
// to the Qt dialogs. Returns the service that was installed before.
DialogService* SetDialogService(DialogService* service);
DialogService& CurrentDialogService();

// The form library's message dialog.
ModalResult MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons);

// The system message box: the caller gives the caption; the icon is the type's.
ModalResult MessageBox(const QString& text, const QString& caption, MsgDlgType icon,
                       MsgDlgButtons buttons = MsgDlgButtons::Ok);

// The standard caption of a message dialog of this type.
QString MsgDlgCaption(MsgDlgType type);

} // namespace ui
