/*
 * Builds the notice that the drive already has the newest firmware: a warning picture, a message
 * and Yes/No buttons. The caller sets the result target, calls Localize and shows the form.
 * Localize may swap texts and fonts through SetTexts, then always refits the width. Each button
 * writes the answer byte, when a target was given, and closes the form with the matching modal
 * result.
 */
#include "forms/ShowMsg.h"

#include "forms/FormControls.h"
#include "forms/ShowMsgTexts.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <initializer_list>

namespace {

// The starting client size; FitWidthToMessage later replaces the width, while the height stays
// 104.
constexpr int ClientWidth = 362;
constexpr int ClientHeight = 104;

// The room around the picture and the message: the picture's left margin,
// the gap to the message and the message's right margin.
constexpr int MessageMargins = 34;
// Half the gap between the two buttons.
constexpr int HalfButtonGap = 5;

// Only visual styles 0, 1 and 2 get the table texts; style 3 or -1, for example, keeps the English
// texts built in buildUi.
bool HasOwnTexts(std::int32_t visualStyle) {
    return visualStyle >= 0 && visualStyle <= 2;
}

} // namespace

TShowMsg::TShowMsg(QWidget* owner) : ModalForm(owner, TitleButtons::CloseBox, Placement::OwnerCenter) {
    buildUi();
}

void TShowMsg::buildUi() {
    setObjectName("ShowMsg");
    setWindowTitle("ShowMsg");
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("MS Sans Serif", 11));

    lblShowMsg = MakeLabel(this, "lblShowMsg", 56, 15, FormFont("Arial", 11), ColorBlack);
    SetLabelText(lblShowMsg, "Your drive's Firmware is already the most updated ! ");
    Image1 = MakeImage(this, "Image1", 8, 16, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    cmdYes = MakeBitButton(this, "cmdYes", 110, 68, 77, 25, FormFont("Tahoma", 11),
                           style()->standardIcon(QStyle::SP_DialogYesButton), "&Yes");
    cmdNo = MakeBitButton(this, "cmdNo", 193, 68, 77, 25, FormFont("Tahoma", 11),
                          style()->standardIcon(QStyle::SP_DialogNoButton), "&No");

    // Enter triggers cmdYes and Esc triggers cmdNo, ending in the same handlers as a click.
    SetDefaultButton(cmdYes);
    SetCancelButton(cmdNo);
    connect(cmdYes, &QPushButton::clicked, this, [this] { cmdYesClick(cmdYes); });
    connect(cmdNo, &QPushButton::clicked, this, [this] { cmdNoClick(cmdNo); });
}

void TShowMsg::Localize(std::int32_t language, std::int32_t visualStyle) {
    if (HasOwnTexts(visualStyle)) {
        SetTexts(language, visualStyle);
    }
    FitWidthToMessage();
}

void TShowMsg::SetTexts(std::int32_t language, std::int32_t visualStyle) {
    const ShowMsgTexts& texts = ShowMsgTextsFor(language);
    // Fonts change before the texts are set, so the message is laid out in its final font before
    // FitWidthToMessage reads the label's width.
    switch (LanguageOf(language)) {
    case TextLanguage::English:
        if (visualStyle == 2) {
            // The style of the Chinese editions: the message in the Traditional
            // Chinese font at 9 pt, even for English.
            QFont font = lblShowMsg->font();
            font.setFamily(TraditionalChineseFamily);
            font.setPixelSize(12);
            lblShowMsg->setFont(font);
        }
        break;
    case TextLanguage::Chinese:
        // Same sizes and styles, in a family with Traditional Chinese shapes.
        for (QWidget* widget : std::initializer_list<QWidget*>{lblShowMsg, cmdYes, cmdNo}) {
            QFont font = widget->font();
            font.setFamily(TraditionalChineseFamily);
            widget->setFont(font);
        }
        break;
    case TextLanguage::Japanese:
        // The Japanese family; sizes and styles stay.
        for (QWidget* widget : std::initializer_list<QWidget*>{lblShowMsg, cmdYes, cmdNo}) {
            QFont font = widget->font();
            font.setFamily(JapaneseFamily);
            widget->setFont(font);
        }
        break;
    }
    setWindowTitle(QString::fromUtf8(texts.Caption));
    cmdYes->setText(QString::fromUtf8(texts.cmdYes));
    cmdNo->setText(QString::fromUtf8(texts.cmdNo));
    SetLabelText(lblShowMsg, QString::fromUtf8(texts.lblShowMsg));
}

void TShowMsg::FitWidthToMessage() {
    // Traced: with a 32-pixel picture and a 300-pixel message, width is 32 + 300 + 34 = 366;
    // cmdYes goes to 183 - 77 - 5 = 101 and cmdNo to 188, leaving a 10-pixel gap centred on the
    // form.
    const int width = Image1->width() + lblShowMsg->width() + MessageMargins;
    setFixedSize(width, height());
    cmdYes->move(width / 2 - cmdYes->width() - HalfButtonGap, cmdYes->y());
    cmdNo->move(width / 2 + HalfButtonGap, cmdNo->y());
}

// Without a result target the form still closes with Yes; only the caller's byte is skipped.
void TShowMsg::cmdYesClick(QObject*) {
    if (ResultTarget != nullptr) {
        *ResultTarget = 1;
    }
    CloseWith(ui::ModalResult::Yes);
}

void TShowMsg::cmdNoClick(QObject*) {
    if (ResultTarget != nullptr) {
        *ResultTarget = 0;
    }
    CloseWith(ui::ModalResult::No);
}
