#pragma once

// TShowMsg: tells that the selected drive already has the newest firmware and
// asks whether to go on. The answer goes to the caller's result byte: Yes
// (also Enter) stores 1, No (also Esc) stores 0; the close box closes the form
// without touching the byte, which the caller set to 0 beforehand.

#include "forms/ModalForm.h"

#include <cstdint>

class QLabel;
class QPushButton;

class TShowMsg : public ModalForm {
    Q_OBJECT

public:
    explicit TShowMsg(QWidget* owner);

    // With visualStyle 0, 1 or 2 the caption, message, button texts and fonts
    // of the language; with any other style the form keeps its own. Then, in
    // every case, the form takes the width of its message and centres the
    // buttons.
    void Localize(std::int32_t language, std::int32_t visualStyle);
    void SetResultTarget(std::uint8_t* result) { ResultTarget = result; }

    void cmdYesClick(QObject* sender);
    void cmdNoClick(QObject* sender);

    QLabel* lblShowMsg = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* cmdYes = nullptr;
    QPushButton* cmdNo = nullptr;

private:
    void buildUi();
    void SetTexts(std::int32_t language, std::int32_t visualStyle);
    void FitWidthToMessage();

    std::uint8_t* ResultTarget = nullptr;
};
