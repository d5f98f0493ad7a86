#pragma once

// The dialogs' common behaviour, which the form library has and QDialog does
// not quite: a default button that Enter presses and that holds the focus when
// the form opens, a cancel button that Esc presses (no cancel button: Esc does
// nothing), a title bar with or without the close box (without it, the window
// system cannot close the form either), placement on the screen or on the
// owner, and ShowModal returning the answer of the button that closed the form.

#include "platform/ui/DialogService.h"

#include <QDialog>

class QPushButton;

class ModalForm : public QDialog {
    Q_OBJECT

public:
    // Shows the form modally and returns when it closes: the modal result of
    // the button that closed it, Cancel for the close box.
    ui::ModalResult ShowModal();

protected:
    enum class TitleButtons { None, CloseBox };
    enum class Placement { ScreenCenter, OwnerCenter };

    ModalForm(QWidget* owner, TitleButtons buttons, Placement placement);

    void SetDefaultButton(QPushButton* button);
    void SetCancelButton(QPushButton* button);
    // Closes the form; ShowModal then returns `result`.
    void CloseWith(ui::ModalResult result);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TitleButtons Buttons;
    Placement Place;
    QPushButton* CancelButton = nullptr;
};
