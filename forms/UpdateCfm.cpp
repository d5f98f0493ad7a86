/*
 * Builds the update confirmation: a question picture, a wrapping explanation, a group box
 * comparing current and new firmware versions, and Update/Cancel buttons. The caller writes the
 * two version labels, calls Localize and shows the form. Localize swaps fonts per language first,
 * then the texts. Either button stores the answer in the caller's byte, when one was given, and
 * closes the form with Ok or Cancel.
 */
#include "forms/UpdateCfm.h"

#include "forms/FormControls.h"
#include "forms/UpdateCfmTexts.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

// The client size never changes; Label1 wraps inside its fixed 396 by 41 box instead of widening
// the form.
constexpr int ClientWidth = 462;
constexpr int ClientHeight = 212;

// Bold Tahoma at size 11 is the base font of every button and label here.
QFont TahomaBold() {
    return FormFont("Tahoma", 11, true);
}

} // namespace

TUpdateCfm::TUpdateCfm(QWidget* owner) : ModalForm(owner, TitleButtons::None, Placement::ScreenCenter) {
    buildUi();
}

void TUpdateCfm::buildUi() {
    setObjectName("UpdateCfm");
    setWindowTitle("Update Confirm ...");
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("MS Sans Serif", 11));

    cmdCancel = MakeBitButton(this, "cmdCancel", 271, 177, 96, 25, TahomaBold(),
                              style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel");
    cmdOK = MakeBitButton(this, "cmdOK", 119, 177, 96, 25, TahomaBold(),
                          style()->standardIcon(QStyle::SP_DialogOkButton), "Update");
    Label1 = MakeWrappingLabel(this, "Label1", 52, 12, 396, 41, TahomaBold(), ColorBlack);
    Image1 = MakeImage(this, "Image1", 8, 8, style()->standardIcon(QStyle::SP_MessageBoxQuestion));

    // The labels below are children of GroupBox1, so their positions count from its top-left
    // corner, not the form's.
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(48, 56, 389, 109);

    // Label2 alone is underlined, as the heading of the group box.
    QFont underlined = TahomaBold();
    underlined.setUnderline(true);
    Label2 = MakeLabel(GroupBox1, "Label2", 13, 16, underlined, ColorBlack);
    SetLabelText(Label2, "FW information");
    Label3 = MakeLabel(GroupBox1, "Label3", 117, 40, TahomaBold(), ColorBlack);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetLabelText(Label3, "Current");
    Label4 = MakeLabel(GroupBox1, "Label4", 221, 40, TahomaBold(), ColorBlack);
    Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetLabelText(Label4, "After Updating");
    Label5 = MakeLabel(GroupBox1, "Label5", 37, 64, TahomaBold(), ColorBlack);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignTop);
    SetLabelText(Label5, "Version");
    // These XXXX placeholders are for the caller to replace with the current and new versions.
    lblOldFW = MakeLabel(GroupBox1, "lblOldFW", 125, 64, TahomaBold(), ColorNavy);
    SetLabelText(lblOldFW, "XXXX");
    lblNewFW = MakeLabel(GroupBox1, "lblNewFW", 245, 64, TahomaBold(), ColorNavy);
    SetLabelText(lblNewFW, "XXXX");
    Label8 = MakeLabel(GroupBox1, "Label8", 185, 64, TahomaBold(), ColorNavy);
    SetLabelText(Label8, "-->");

    SetDefaultButton(cmdOK);
    SetCancelButton(cmdCancel);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(cmdOK); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(cmdCancel); });
}

void TUpdateCfm::Localize(std::int32_t language) {
    const UpdateCfmTexts& texts = UpdateCfmTextsFor(language);
    // lblOldFW, lblNewFW and Label8 are left out, so in Chinese or Japanese they keep bold Tahoma
    // and their navy colour.
    QLabel* const labels[] = {Label1, Label2, Label3, Label4, Label5};
    QPushButton* const buttons[] = {cmdOK, cmdCancel};

    switch (LanguageOf(language)) {
    case TextLanguage::English:
        break;
    case TextLanguage::Chinese:
        // Same sizes and styles, in a family with Traditional Chinese shapes.
        for (QLabel* label : labels) {
            // Copying each font keeps bold and Label2's underline, so only the family changes.
            QFont font = label->font();
            font.setFamily(TraditionalChineseFamily);
            label->setFont(font);
        }
        for (QPushButton* button : buttons) {
            QFont font = button->font();
            font.setFamily(TraditionalChineseFamily);
            button->setFont(font);
        }
        break;
    case TextLanguage::Japanese:
        // The Japanese family, plain, 9 pt for the labels and 8 pt for the
        // buttons.
        for (QLabel* label : labels) {
            // These are whole new fonts rather than edited copies, which is why bold and Label2's
            // underline do not carry over here.
            label->setFont(FormFont(JapaneseFamily, 12));
        }
        for (QPushButton* button : buttons) {
            button->setFont(FormFont(JapaneseFamily, 11));
        }
        break;
    }

    // Texts come after fonts, so the self-sizing labels measure their text in the language's font.
    setWindowTitle(QString::fromUtf8(texts.Caption));
    // Label1 has a fixed size and wraps; the others size to their text.
    Label1->setText(QString::fromUtf8(texts.Label1));
    SetLabelText(Label2, QString::fromUtf8(texts.Label2));
    SetLabelText(Label3, QString::fromUtf8(texts.Label3));
    SetLabelText(Label4, QString::fromUtf8(texts.Label4));
    // Label5 was right-aligned in buildUi, so it goes through the right-aligned setter, unlike
    // Labels 2 to 4.
    SetRightAlignedLabelText(Label5, QString::fromUtf8(texts.Label5));
    cmdOK->setText(QString::fromUtf8(texts.cmdOK));
    cmdCancel->setText(QString::fromUtf8(texts.cmdCancel));
}

// Without a result target the form still closes with Ok, and the caller has only the modal result
// to go on.
void TUpdateCfm::cmdOKClick(QObject*) {
    if (ResultTarget != nullptr) {
        *ResultTarget = 1;
    }
    CloseWith(ui::ModalResult::Ok);
}

void TUpdateCfm::cmdCancelClick(QObject*) {
    if (ResultTarget != nullptr) {
        *ResultTarget = 0;
    }
    CloseWith(ui::ModalResult::Cancel);
}
