#include "forms/ModalForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

ModalForm::ModalForm(QWidget* owner, TitleButtons buttons, Placement placement)
    : QDialog(owner), Buttons(buttons), Place(placement) {
    // A title bar of its own choosing: QDialog would add the close box.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (Buttons == TitleButtons::CloseBox) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
    setModal(true);
}

ui::ModalResult ModalForm::ShowModal() {
    if (Place == Placement::ScreenCenter) {
        // Placed before the first show: QDialog then leaves the place alone
        // instead of centring the form on its owner.
        const QRect available = screen()->availableGeometry();
        move(available.center() - rect().center());
    }
    return static_cast<ui::ModalResult>(exec());
}

void ModalForm::SetDefaultButton(QPushButton* button) {
    button->setDefault(true);
    // The button with the focus is the one Enter presses: the form opens with
    // it on the default button, whatever the order of the controls.
    button->setFocus();
}

void ModalForm::SetCancelButton(QPushButton* button) {
    CancelButton = button;
}

void ModalForm::CloseWith(ui::ModalResult result) {
    done(static_cast<int>(result));
}

void ModalForm::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        if (CancelButton != nullptr && CancelButton->isVisible() && CancelButton->isEnabled()) {
            CancelButton->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalForm::closeEvent(QCloseEvent* event) {
    // Closes that the form makes itself (CloseWith) do not come here; this is
    // the close box or the window system.
    if (Buttons == TitleButtons::None) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ModalForm::reject() {
    // Reached from the close box only (Esc is handled above): the form
    // library's Close answers Cancel.
    CloseWith(ui::ModalResult::Cancel);
}
