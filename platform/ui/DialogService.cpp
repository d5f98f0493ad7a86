/*
 * Sends every message request either to the service installed with SetDialogService or, when none
 * is installed, to a lazily made QtDialogService. MessageDlg and MessageBox fill in a
 * DialogRequest and hand it to Dispatch, which runs the show on the main thread, so a calling
 * worker blocks until the answer comes back.
 */
#include "platform/ui/DialogService.h"

#include "platform/ui/MainThread.h"
#include "platform/ui/QtDialogService.h"

#include <atomic>

namespace ui {
namespace {

QtDialogService& QtService() {
    // Made on first use and kept for the rest of the process.
    static QtDialogService service;
    return service;
}

// The one replaceable service; null means the Qt dialogs.
std::atomic<DialogService*> Installed{nullptr};

// Every service is asked on the main thread, where dialogs live; a worker
// that shows a message waits for the answer.
ModalResult Dispatch(const DialogRequest& request) {
    ModalResult result = ModalResult::None;
    // The service is looked up inside the task, on the main thread, at the moment the request is
    // shown.
    RunOnMainThread([&] { result = CurrentDialogService().Show(request); });
    return result;
}

} // namespace

DialogService* SetDialogService(DialogService* service) {
    // Returns the previous service, so a test can put it back when it is done.
    return Installed.exchange(service);
}

DialogService& CurrentDialogService() {
    DialogService* service = Installed.load();
    return service != nullptr ? *service : QtService();
}

ModalResult MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons) {
    // Caption stays empty, so the Qt service uses the standard caption of the type.
    DialogRequest request;
    request.Kind = DialogKind::MessageDlg;
    request.Text = text;
    request.Type = type;
    request.Buttons = buttons;
    return Dispatch(request);
}

ModalResult MessageBox(const QString& text, const QString& caption, MsgDlgType icon, MsgDlgButtons buttons) {
    DialogRequest request;
    request.Kind = DialogKind::MessageBox;
    request.Text = text;
    request.Caption = caption;
    request.Type = icon;
    request.Buttons = buttons;
    return Dispatch(request);
}

QString MsgDlgCaption(MsgDlgType type) {
    switch (type) {
    case MsgDlgType::Warning:
        return QStringLiteral("Warning");
    case MsgDlgType::Error:
        return QStringLiteral("Error");
    case MsgDlgType::Information:
        return QStringLiteral("Information");
    case MsgDlgType::Confirmation:
        return QStringLiteral("Confirm");
    }
    // Reached only for a value outside the four enumerators; such a value gets an empty caption.
    return {};
}

} // namespace ui
