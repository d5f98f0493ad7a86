/*
 * Builds the closing notice after a successful update as a ModalForm with no close box, centred on
 * its owner, with a warning label, a wrapping explanation and one Reboot button. With no cancel
 * button and no close box, that button is the user's way out: it asks for a restart and closes
 * with Yes. Localize sets fonts and texts per language.
 */
#include "forms/RebootORVO.h"

#include "forms/FormControls.h"
#include "forms/RebootORVOTexts.h"
#include "forms/RestartRequest.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <initializer_list>

namespace {

constexpr int ClientWidth = 402;
constexpr int ClientHeight = 174;

} // namespace

TRebootORVO::TRebootORVO(QWidget* owner) : ModalForm(owner, TitleButtons::None, Placement::OwnerCenter) {
    buildUi();
}

void TRebootORVO::buildUi() {
    setObjectName("RebootORVO");
    setWindowTitle("Reboot Warning");
    setWindowIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("MS Sans Serif", 11));

    Label1 = MakeLabel(this, "Label1", 52, 12, FormFont("Tahoma", 11, true), ColorBlack);
    SetLabelText(Label1, "FW updating is completely successful.");
    cmdRebootORVONow =
        MakeBitButton(this, "cmdRebootORVONow", 151, 112, 102, 25, FormFont("Tahoma", 11, true),
                      style()->standardIcon(QStyle::SP_DialogYesButton), "Reboot");
    cmdRebootORVONow->setToolTip("RebootORVO Now");
    Image1 = MakeImage(this, "Image1", 12, 8, style()->standardIcon(QStyle::SP_MessageBoxInformation));
    // Label2 is fixed at 329 by 45 and wraps, so longer translations stay inside it instead of
    // widening the form.
    Label2 = MakeWrappingLabel(this, "Label2", 52, 52, 329, 45, FormFont("Tahoma", 11, true), ColorBlack);
    Label2->setText("After reboot, updated program will be available.\nPlease shutdown Windows and reboot.");

    // As the default, the Reboot button holds the focus, so Enter reboots.
    SetDefaultButton(cmdRebootORVONow);
    connect(cmdRebootORVONow, &QPushButton::clicked, this,
            [this] { cmdRebootORVONowClick(cmdRebootORVONow); });
}

void TRebootORVO::Localize(std::int32_t language) {
    const RebootORVOTexts& texts = RebootORVOTextsFor(language);

    switch (LanguageOf(language)) {
    case TextLanguage::English:
        break;
    case TextLanguage::Chinese:
        // Same sizes and styles, in a family with Traditional Chinese shapes.
        for (QWidget* widget : std::initializer_list<QWidget*>{Label1, Label2, cmdRebootORVONow}) {
            QFont font = widget->font();
            font.setFamily(TraditionalChineseFamily);
            widget->setFont(font);
        }
        break;
    case TextLanguage::Japanese:
        // The Japanese family, plain, 9 pt for the labels and 8 pt for the
        // button.
        Label1->setFont(FormFont(JapaneseFamily, 12));
        // Both labels get the same Japanese size, so their two blocks match.
        Label2->setFont(FormFont(JapaneseFamily, 12));
        cmdRebootORVONow->setFont(FormFont(JapaneseFamily, 11));
        break;
    }

    setWindowTitle(QString::fromUtf8(texts.Caption));
    SetLabelText(Label1, QString::fromUtf8(texts.Label1));
    // Label2 has a fixed size and wraps.
    Label2->setText(QString::fromUtf8(texts.Label2));
    cmdRebootORVONow->setText(QString::fromUtf8(texts.cmdRebootORVONow));
}

void TRebootORVO::cmdRebootORVONowClick(QObject*) {
    // Requesting first means the form still shows while the request is made; ShowModal then
    // returns Yes.
    RequestRestart();
    CloseWith(ui::ModalResult::Yes);
}
