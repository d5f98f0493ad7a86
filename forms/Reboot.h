#pragma once

// TReboot: after a successful update, asks to restart the computer now or
// later. Now (also Enter) asks the system for a forced restart and closes the
// form; Later only closes it. The form has no close box and no cancel button.

#include "forms/ModalForm.h"

#include <cstdint>

class QLabel;
class QPushButton;

class TReboot : public ModalForm {
    Q_OBJECT

public:
    explicit TReboot(QWidget* owner);

    void Localize(std::int32_t language);

    void cmdRebootLaterClick(QObject* sender);
    void cmdRebootNowClick(QObject* sender);

    QLabel* Label1 = nullptr;
    QPushButton* cmdRebootLater = nullptr;
    QPushButton* cmdRebootNow = nullptr;
    QLabel* Image1 = nullptr;

private:
    void buildUi();
};
