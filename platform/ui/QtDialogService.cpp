#include "platform/ui/QtDialogService.h"

#include "platform/ui/FormFonts.h"
#include "platform/ui/MainThread.h"

#include <QApplication>
#include <QMessageBox>

namespace ui {
namespace {

QMessageBox::Icon IconOf(MsgDlgType type) {
    switch (type) {
    case MsgDlgType::Warning:
        return QMessageBox::Warning;
    case MsgDlgType::Error:
        return QMessageBox::Critical;
    case MsgDlgType::Information:
        return QMessageBox::Information;
    case MsgDlgType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(MsgDlgButtons buttons) {
    switch (buttons) {
    case MsgDlgButtons::Ok:
        return QMessageBox::Ok;
    case MsgDlgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgDlgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

ModalResult ResultOf(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return ModalResult::Ok;
    case QMessageBox::Cancel:
        return ModalResult::Cancel;
    case QMessageBox::Yes:
        return ModalResult::Yes;
    case QMessageBox::No:
        return ModalResult::No;
    default: // an int from Qt, not our enum: every other way out of the box
        return ModalResult::None;
    }
}

QString CaptionOf(const DialogRequest& request) {
    if (!request.Caption.isEmpty() || request.Kind == DialogKind::MessageBox) {
        return request.Caption;
    }
    if (request.Kind == DialogKind::ExceptionBox) {
        return QApplication::applicationName();
    }
    return MsgDlgCaption(request.Type);
}

ModalResult ShowHere(const DialogRequest& request) {
    QMessageBox box(IconOf(request.Type), CaptionOf(request), request.Text, ButtonsOf(request.Buttons),
                    QApplication::activeWindow());
    // The texts are the program's own, never markup.
    box.setTextFormat(Qt::PlainText);
    // Chinese and Japanese share code points but not glyph shapes: the box
    // takes the family of its text's script rather than what fontconfig
    // picks for Han characters.
    const QString family = FamilyForScript(request.Text + request.Caption);
    if (!family.isEmpty()) {
        QFont font = box.font();
        font.setFamily(family);
        box.setFont(font);
    }
    return ResultOf(box.exec());
}

} // namespace

ModalResult QtDialogService::Show(const DialogRequest& request) {
    ModalResult result = ModalResult::None;
    RunOnMainThread([&] { result = ShowHere(request); });
    return result;
}

} // namespace ui
