#pragma once

// TRebootORVO: the notebook edition's notice after a successful update. Its
// one button (also Enter) asks the system for a forced restart and closes the
// form; nothing else closes it.

#include "forms/ModalForm.h"

#include <cstdint>

class QLabel;
class QPushButton;

class TRebootORVO : public ModalForm {
    Q_OBJECT

public:
    explicit TRebootORVO(QWidget* owner);

    void Localize(std::int32_t language);

    void cmdRebootORVONowClick(QObject* sender);

    QLabel* Label1 = nullptr;
    QPushButton* cmdRebootORVONow = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;

private:
    void buildUi();
};
