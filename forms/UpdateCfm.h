#pragma once

// TUpdateCfm: asks whether to update the selected drive, showing its current
// and its new firmware version. The caller fills lblOldFW and lblNewFW,
// localises the form and shows it; the answer goes to the caller's result
// byte: 1 to go on, 0 to stop. The form has no close box: one of its two
// buttons answers it (Enter the Update button, Esc Cancel).

#include "forms/ModalForm.h"

#include <cstdint>

class QGroupBox;
class QLabel;
class QPushButton;

class TUpdateCfm : public ModalForm {
    Q_OBJECT

public:
    explicit TUpdateCfm(QWidget* owner);

    // Caption, texts and fonts of the language; lblOldFW, lblNewFW and Label8
    // are left as they are.
    void Localize(std::int32_t language);
    void SetResultTarget(std::uint8_t* result) { ResultTarget = result; }

    void cmdOKClick(QObject* sender);
    void cmdCancelClick(QObject* sender);

    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdOK = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Image1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblOldFW = nullptr;
    QLabel* lblNewFW = nullptr;
    QLabel* Label8 = nullptr;

private:
    void buildUi();

    std::uint8_t* ResultTarget = nullptr;
};
