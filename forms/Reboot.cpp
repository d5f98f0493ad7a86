/*
 * Builds the restart question as a ModalForm with no close box, centred on its owner; with no
 * cancel button set, Esc does nothing and a window-system close is ignored. Now asks for a restart
 * and closes with Yes; Later closes with Cancel. Localize swaps fonts, then texts, for the
 * language number it is given.
 */
#include "forms/Reboot.h"

#include "forms/FormControls.h"
#include "forms/RebootTexts.h"
#include "forms/RestartRequest.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <initializer_list>

namespace {

constexpr int ClientWidth = 310;
constexpr int ClientHeight = 131;

} // namespace

TReboot::TReboot(QWidget* owner) : ModalForm(owner, TitleButtons::None, Placement::OwnerCenter) {
    buildUi();
}

void TReboot::buildUi() {
    setObjectName("Reboot");
    setWindowTitle("Reboot Warning");
    setWindowIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("MS Sans Serif", 11));

    // The label and both buttons use bold Tahoma, which Localize keeps for English and changes for
    // Chinese and Japanese.
    Label1 = MakeLabel(this, "Label1", 56, 28, FormFont("Tahoma", 11, true), ColorNavy);
    SetLabelText(Label1, "Your computer needs to be rebooted.");
    cmdRebootLater = MakeBitButton(this, "cmdRebootLater", 71, 68, 77, 25, FormFont("Tahoma", 11, true),
                                   style()->standardIcon(QStyle::SP_DialogCloseButton), "&Later");
    cmdRebootLater->setToolTip("Reboot Later");
    cmdRebootNow = MakeBitButton(this, "cmdRebootNow", 163, 68, 77, 25, FormFont("Tahoma", 11, true),
                                 style()->standardIcon(QStyle::SP_DialogYesButton), "&Now");
    cmdRebootNow->setToolTip("Reboot Now");
    Image1 = MakeImage(this, "Image1", 8, 16, style()->standardIcon(QStyle::SP_MessageBoxWarning));

    // The default button also takes the focus, so Enter on a freshly opened form restarts.
    SetDefaultButton(cmdRebootNow);
    connect(cmdRebootLater, &QPushButton::clicked, this, [this] { cmdRebootLaterClick(cmdRebootLater); });
    connect(cmdRebootNow, &QPushButton::clicked, this, [this] { cmdRebootNowClick(cmdRebootNow); });
}

void TReboot::Localize(std::int32_t language) {
    const RebootTexts& texts = RebootTextsFor(language);
    QPushButton* const buttons[] = {cmdRebootLater, cmdRebootNow};

    // English keeps the fonts from buildUi; only the texts below change.
    switch (LanguageOf(language)) {
    case TextLanguage::English:
        break;
    case TextLanguage::Chinese:
        // Same sizes and styles, in a family with Traditional Chinese shapes.
        for (QWidget* widget : std::initializer_list<QWidget*>{Label1, cmdRebootLater, cmdRebootNow}) {
            // The existing font is copied and only its family changed, so size and bold survive.
            QFont font = widget->font();
            font.setFamily(TraditionalChineseFamily);
            widget->setFont(font);
        }
        break;
    case TextLanguage::Japanese:
        // The Japanese family, plain, 9 pt for the label and 8 pt for the
        // buttons.
        Label1->setFont(FormFont(JapaneseFamily, 12));
        for (QPushButton* button : buttons) {
            button->setFont(FormFont(JapaneseFamily, 11));
        }
        break;
    }

    // All texts are read as UTF-8 after the fonts are set, so Chinese and Japanese strings draw in
    // their families.
    setWindowTitle(QString::fromUtf8(texts.Caption));
    SetLabelText(Label1, QString::fromUtf8(texts.Label1));
    cmdRebootLater->setText(QString::fromUtf8(texts.cmdRebootLater));
    cmdRebootNow->setText(QString::fromUtf8(texts.cmdRebootNow));
}

void TReboot::cmdRebootLaterClick(QObject*) {
    // A button of the close kind: it closes the form and nothing else.
    CloseWith(ui::ModalResult::Cancel);
}

void TReboot::cmdRebootNowClick(QObject*) {
    // The restart is requested while the form still shows; ShowModal then returns Yes.
    RequestRestart();
    CloseWith(ui::ModalResult::Yes);
}
