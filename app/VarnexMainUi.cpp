// The main window's controls at the design's pixel positions, and its
// localisation.

#include "app/UpdateGlyph.h"
#include "app/VarnexMain.h"
#include "app/VarnexMainTexts.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"

#include <QComboBox>
#include <QFrame>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {

// Client size of the window; the border is single, so it does not change.
constexpr int ClientWidth = 472;
// ClientWidth and ClientHeight are passed to setFixedSize in buildUi, so the window is always 472
// by 140 pixels and cannot be resized.
constexpr int ClientHeight = 140;

// Creates a label as a child of form, so Qt deletes it together with the window. It places the
// label at the design's pixel rectangle and gives it its font and text colour. The label starts
// with no text; Localize fills it in.
QLabel* MakeLabel(QWidget* form, const char* name, int left, int top, int width, int height,
                  const QFont& font, const QColor& color) {
    auto* label = new QLabel(form);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(left, top, width, height);
    label->setFont(font);
    SetFontColor(label, color);
    return label;
}

// Every button gets the same font. Its caption is set later by Localize, and for Japanese that
// font is replaced.
QPushButton* MakeButton(QWidget* form, const char* name, int left, int top, int width, int height) {
    auto* button = new QPushButton(form);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, height);
    button->setFont(FormFont("Tahoma", 11, true));
    return button;
}

} // namespace

// Creates every control as a child of this window and connects their signals. The control members
// stay null until this runs, and Localize dereferences them all, so this must come before any
// Localize call.
void TVarnexMain::buildUi() {
    setObjectName("VarnexMain");
    setWindowTitle("Varnex");
    // Single border with the system menu only: no resizing, no minimise or
    // maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    move(305, 225);
    // With the minimum and maximum sizes equal, the frame offers no resizing, which matches the
    // window flags set just above.
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("MS Sans Serif", 11));

    Label1 = MakeLabel(this, "Label1", 12, 4, 128, 14, FormFont("Arial", 11), ColorBlack);

    cboDrives = new QComboBox(this);
    cboDrives->setObjectName("cboDrives");
    cboDrives->setGeometry(8, 24, 353, 24);
    cboDrives->setEditable(false);
    cboDrives->setFont(FormFont("Courier New", 13));
    // Uniform item sizes let the drop-down view size every row from one item instead of measuring
    // each row.
    auto* listView = new QListView(cboDrives);
    listView->setUniformItemSizes(true);
    cboDrives->setView(listView);

    cmdUpdate = MakeButton(this, "cmdUpdate", 368, 24, 99, 25);
    cmdUpdate->setIcon(UpdateGlyphIcon());
    cmdClose = MakeButton(this, "cmdClose", 368, 52, 99, 25);
    cmdClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    lblUpdateMsg = MakeLabel(this, "lblUpdateMsg", 11, 56, 104, 14, FormFont("Arial", 11), ColorBlack);
    // lblOldFW and lblNewFW flank lblTo at x 230 on the same row as lblUpdateMsg. They get no text
    // here.
    lblOldFW = MakeLabel(this, "lblOldFW", 187, 56, 28, 13, FormFont("Tahoma", 11, true), ColorNavy);
    lblTo = MakeLabel(this, "lblTo", 230, 56, 9, 14, FormFont("Arial", 11), ColorBlack);
    lblNewFW = MakeLabel(this, "lblNewFW", 252, 56, 28, 13, FormFont("Tahoma", 11, true), ColorNavy);

    // The bevel spans x 8 to 467 and y 84 to 133, enclosing lblMsg, pbar and lblPercent. It is
    // created before them, and Qt draws later siblings on top, so the bevel stays behind them.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setGeometry(8, 84, 459, 49);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);

    lblMsg = MakeLabel(this, "lblMsg", 16, 92, 56, 13, FormFont("Verdana", 11, true), ColorNavy);

    pbar = new QProgressBar(this);
    pbar->setObjectName("pbar");
    pbar->setGeometry(16, 112, 403, 13);
    // A range of 0 to 100 lets a percentage be set on the bar unchanged. The bar's own text is
    // hidden because lblPercent, to its right, shows the number.
    pbar->setRange(0, 100);
    pbar->setValue(0);
    pbar->setTextVisible(false);

    lblPercent = MakeLabel(this, "lblPercent", 426, 112, 34, 13, FormFont("Tahoma", 11, true), ColorNavy);

    tmr = new QTimer(this);
    tmr->setObjectName("tmr");
    // The timer fires every 100 ms once started, but nothing here starts it.
    tmr->setInterval(100);

    setTabOrder(cboDrives, cmdUpdate);
    setTabOrder(cmdUpdate, cmdClose);

    // The drive list reacts to the user's choice only; the program's own
    // selections call cboDrivesChange themselves.
    connect(cboDrives, &QComboBox::activated, this, [this](int) { cboDrivesChange(cboDrives); });
    // A button of the close kind closes the form, which ends the application.
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
    // Each handler receives the control that triggered it as its sender argument.
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { cmdUpdateClick(cmdUpdate); });
    connect(tmr, &QTimer::timeout, this, [this] { tmrTimer(tmr); });
}

// Picks the row of texts for language. It then adjusts fonts according to LanguageOf(language).
// English keeps the fonts from buildUi, Chinese changes only the font family, and Japanese changes
// the family and also some weights and sizes. Finally it writes every text, decoding each one as
// UTF-8.
void TVarnexMain::Localize(std::int32_t language) {
    const VarnexMainTexts& texts = VarnexMainTextsFor(language);
    QLabel* const textLabels[] = {Label1, lblUpdateMsg, lblTo, lblMsg};
    QPushButton* const textButtons[] = {cmdUpdate, cmdClose};
    // textControls lists the same six controls as the two arrays above it, so the Chinese case can
    // reach all of them in one loop.
    QWidget* const textControls[] = {Label1, lblUpdateMsg, lblTo, lblMsg, cmdUpdate, cmdClose};

    switch (LanguageOf(language)) {
    case TextLanguage::English:
        break;
    case TextLanguage::Chinese:
        // Same sizes and styles, in a family with Traditional Chinese shapes.
        for (QWidget* widget : textControls) {
            QFont font = widget->font();
            font.setFamily(TraditionalChineseFamily);
            widget->setFont(font);
        }
        break;
    case TextLanguage::Japanese:
        // The three labels keep their size and weight and take only the Japanese family.
        for (QLabel* label : {Label1, lblUpdateMsg, lblTo}) {
            QFont font = label->font();
            font.setFamily(JapaneseFamily);
            label->setFont(font);
        }
        {
            QFont font = lblMsg->font();
            font.setFamily(JapaneseFamily);
            // lblMsg is built bold; for Japanese it also loses the bold weight.
            font.setBold(false);
            lblMsg->setFont(font);
        }
        for (QPushButton* button : textButtons) {
            // A new font, not a copy of the button's, so the bold setting and size from MakeButton
            // are dropped and the size becomes 8 points.
            QFont font(JapaneseFamily);
            font.setPointSize(8);
            button->setFont(font);
        }
        break;
    }

    // Same order as textLabels, so index i pairs each label with its own text.
    const char* const labelTexts[] = {texts.Label1, texts.lblUpdateMsg, texts.lblTo, texts.lblMsg};
    for (std::size_t i = 0; i < std::size(textLabels); ++i) {
        SetLabelText(textLabels[i], QString::fromUtf8(labelTexts[i]));
    }
    cmdUpdate->setText(QString::fromUtf8(texts.cmdUpdate));
    cmdClose->setText(QString::fromUtf8(texts.cmdClose));
}
