/*
 * Runs a six-page firmware-update wizard in front of a TVarnexMain window, mirroring its drive
 * list, version labels, update button state and progress bar, and driving it by setting its drive
 * index and calling its change, update and close handlers. Page holds the current page (1 welcome,
 * 2 select, 3 progress, 4 complete, 5 verify, 6 result); Apply sets it, and the three button
 * handlers switch on it. A one-second timer copies the main progress value and opens the complete
 * page once UpdateDone is 1. That page writes a RunOnce command, so the next start sees /QKCHECK
 * and goes straight to verification.
 */
#include "forms/MainQK.h"

#include "app/VarnexMain.h"
#include "drive/OSInfo.h"
#include "forms/MainQKTexts.h"
#include "forms/QkPictures.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "platform/win32/Registry.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <charconv>
#include <stdexcept>

namespace {

constexpr int ClientWidth = 444;
constexpr int ClientHeight = 277;

// The form's labels, buttons and list use the same 12-pixel face; the list
// a fixed-pitch one, so that its columns line up as in the main window.
QFont WizardFont() {
    return FormFont("MS Sans Serif", 12);
}

// Every wizard button sits on one row, 247 pixels down and 75 by 20, so only the left edge
// differs: Back at 193, Next at 268, Cancel at 360.
QPushButton* MakeButton(QWidget* form, const char* name, int left, const char* caption) {
    auto* button = new QPushButton(QString::fromLatin1(caption), form);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 247, 75, 20);
    button->setFont(WizardFont());
    return button;
}

QLabel* MakePicture(QWidget* parent, const char* name, int left, int top, const QPixmap& picture) {
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setGeometry(left, top, picture.width(), picture.height());
    image->setPixmap(picture);
    return image;
}

// The form library's decimal conversion: optional blanks and sign, digits,
// nothing else; anything else is the conversion error it raises.
std::int32_t StrToInt(const QString& text) {
    // Trims first, so ' +42 ' becomes '+42'; the plus is stepped over by hand because
    // std::from_chars takes a leading minus but not a plus, giving 42.
    const std::string digits = text.trimmed().toStdString();
    std::int32_t value = 0;
    const char* begin = digits.data();
    if (!digits.empty() && digits[0] == '+') {
        ++begin;
    }
    const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), value);
    // Empty text, a bare sign, a value outside the int32 range (result_out_of_range), or trailing
    // characters as in '12a', where end stops after '12', all throw; the message quotes the
    // untrimmed text.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
    }
    return value;
}

bool Confirmed(const QString& text) {
    // Only a Yes answer counts; any other modal result reads as a refusal.
    return ui::MessageDlg(text, ui::MsgDlgType::Confirmation, ui::MsgDlgButtons::YesNo) ==
           ui::ModalResult::Yes;
}

} // namespace

// Number becomes Page; any of the eight toggled controls missing from Shown is hidden; each button
// has a shown flag then an enabled flag, in the order the Show methods' brace lists fill them.
struct TMainQK::PageLayout {
    std::uint8_t Number;
    QPoint MessageAt;
    QString Message;
    std::vector<QWidget*> Shown; // besides lblMessage
    bool BackShown, BackEnabled;
    bool NextShown, NextEnabled;
    bool CancelShown, CancelEnabled;
};

// Main is set before buildUi and FormCreate run, because FormCreate reads the main window's title
// and may run the verification at once against Main's drive list.
TMainQK::TMainQK(TVarnexMain* owner) : QWidget(owner, Qt::Window), Main(owner) {
    buildUi();
    FormCreate(this);
}

TMainQK::~TMainQK() {
    // FormDestroy: the wizard is the program's window; without it the
    // program ends.
    if (ui::Application* app = ui::Application::Current()) {
        app->Terminate();
    }
}

void TMainQK::buildUi() {
    setObjectName("MainQK");
    setWindowTitle(QString::fromLatin1(qk::DesignCaption));
    // Single border without any border icons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("MS Sans Serif", 11));
    // The close action frees the form.
    setAttribute(Qt::WA_DeleteOnClose);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->move(146, 30);
    lblMessage->setFont(WizardFont());
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->move(330, 10);
    lblVersion->setFont(WizardFont());
    for (QLabel** label : {&lblOldFW, &lblNewFW}) {
        *label = new QLabel(this);
        (*label)->setFont(WizardFont());
        SetFontColor(*label, palette().color(QPalette::Highlight));
    }
    lblOldFW->setObjectName("lblOldFW");
    lblOldFW->move(185, 103);
    lblNewFW->setObjectName("lblNewFW");
    lblNewFW->move(270, 103);
    imgRedx = MakePicture(this, "imgRedx", 144, 32, qk::RedCrossPicture());
    imgCheck = MakePicture(this, "imgCheck", 144, 32, qk::CheckMarkPicture());

    btnNext = MakeButton(this, "btnNext", 268, "&Next >");
    btnBack = MakeButton(this, "btnBack", 193, "< &Back");
    btnCancel = MakeButton(this, "btnCancel", 360, "Cancel");

    panLogo = new QFrame(this);
    panLogo->setObjectName("panLogo");
    panLogo->setGeometry(8, 10, 113, 257);
    panLogo->setFrameShape(QFrame::Box);
    panLogo->setAutoFillBackground(true);
    QPalette white = panLogo->palette();
    white.setColor(QPalette::Window, Qt::white);
    panLogo->setPalette(white);
    imgLogo1 = MakePicture(panLogo, "imgLogo1", 0, 0, qk::LogoPicture(0));
    imgLogo2 = MakePicture(panLogo, "imgLogo2", 0, 94, qk::LogoPicture(1));
    imgLogo3 = MakePicture(panLogo, "imgLogo3", 0, 188, qk::LogoPicture(2));

    cboDrives = new QComboBox(this);
    cboDrives->setObjectName("cboDrives");
    cboDrives->setGeometry(146, 49, 290, 21);
    cboDrives->setFont(FormFont("Courier New", 12));

    pbar = new QProgressBar(this);
    pbar->setObjectName("pbar");
    pbar->setGeometry(146, 220, 290, 13);
    pbar->setRange(0, 100);
    pbar->setTextVisible(false);

    memShowMsg = new QPlainTextEdit(this);
    memShowMsg->setObjectName("memShowMsg");
    memShowMsg->setGeometry(146, 128, 290, 113);
    memShowMsg->setReadOnly(true);
    memShowMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    tmrT1 = new QTimer(this);
    tmrT1->setObjectName("tmrT1");
    tmrT1->setInterval(1000);

    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(btnNext); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(btnBack); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(btnCancel); });
    connect(cboDrives, &QComboBox::activated, this, [this](int) { cboDrivesChange(cboDrives); });
    connect(tmrT1, &QTimer::timeout, this, [this] { tmrT1Timer(tmrT1); });
    tmrT1->start();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TMainQK::closeEvent(QCloseEvent* event) {
    // Accepting lets the close through; WA_DeleteOnClose then deletes the form, and its destructor
    // ends the program.
    event->accept();
}

void TMainQK::FormCreate(QObject*) {
    setWindowTitle(Main->windowTitle());
    const ui::Application* app = ui::Application::Current();
    // Without a current Application the list is empty, so the welcome path is taken.
    const QStringList parameters = app != nullptr ? app->Parameters() : QStringList();
    // Exactly three parameters, the first one "/QKCHECK": the run after the
    // restart, which checks the drive.
    if (parameters.size() == 4 && parameters[1] == QString::fromLatin1(qk::CheckArgument)) {
        // For '<program> /QKCHECK 1 2.05', parameter 2 gives drive index 1 and parameter 3 gives
        // '2.05'; a non-numeric index makes StrToInt throw out of the constructor.
        VerifyDriveIndex = StrToInt(parameters[2]);
        ExpectedVersion = parameters[3].trimmed().toStdString();
        ShowVerifyPage();
        return;
    }
    Page = 0;
    ShowWelcomePage();
}

void TMainQK::Apply(const PageLayout& layout) {
    Page = layout.Number;
    // Each toggled control shows only if the layout lists it; lblMessage, the buttons and the logo
    // panel are outside this list.
    for (QWidget* widget : std::initializer_list<QWidget*>{lblVersion, lblOldFW, lblNewFW, imgRedx, imgCheck,
                                                           cboDrives, pbar, memShowMsg}) {
        widget->setVisible(std::find(layout.Shown.begin(), layout.Shown.end(), widget) != layout.Shown.end());
    }
    btnBack->setVisible(layout.BackShown);
    btnBack->setEnabled(layout.BackEnabled);
    btnNext->setVisible(layout.NextShown);
    btnNext->setEnabled(layout.NextEnabled);
    btnCancel->setVisible(layout.CancelShown);
    btnCancel->setEnabled(layout.CancelEnabled);
    // Captions are reset on every page because the complete and result pages rename Cancel and
    // Next.
    btnBack->setText("<&Back");
    btnNext->setText("&Next>");
    btnCancel->setText("Cancel");
    // The verify and result pages move the message to 195 so it clears the status picture at 144,
    // 32 pixels wide.
    lblMessage->move(layout.MessageAt);
    SetLabelText(lblMessage, layout.Message);
}

void TMainQK::ShowWelcomePage() {
    SetLabelText(lblVersion, QString::fromLatin1(qk::WizardVersionText));
    // Back shows but is disabled, there being no earlier page.
    Apply({1,
           {146, 55},
           QString::fromLatin1(qk::WelcomeText),
           {lblVersion},
           true,
           false,
           true,
           true,
           true,
           true});
}

void TMainQK::ShowSelectPage() {
    Apply({2,
           {146, 30},
           QString::fromLatin1(qk::SelectText),
           {lblOldFW, lblNewFW, cboDrives},
           true,
           true,
           true,
           true,
           true,
           true});
    // Rebuilt from the main window's items on each visit, with its index following the main
    // window, so returning from page 6 shows the drive just checked.
    cboDrives->clear();
    for (int i = 0; i < Main->cboDrives->count(); ++i) {
        cboDrives->addItem(Main->cboDrives->itemText(i));
    }
    cboDrives->setCurrentIndex(Main->cboDrives->currentIndex());
    RefreshSelectPage();
}

void TMainQK::RefreshSelectPage() {
    SetLabelText(lblOldFW, Main->lblOldFW->text());
    SetLabelText(lblNewFW, Main->lblNewFW->text());
    // Overrides the layout's true: a drive the main window cannot update leaves Next disabled
    // here.
    btnNext->setEnabled(Main->cmdUpdate->isEnabled());
}

void TMainQK::ShowProgressPage() {
    Apply({3,
           {146, 55},
           QString::fromLatin1(qk::ProgressText),
           {pbar},
           false,
           false,
           false,
           false,
           false,
           false});
    // The main window's update handler does the work; the wait cursors and the copied bar range
    // follow its return, and every button is hidden while on this page.
    Main->cmdUpdateClick(this);
    setCursor(Qt::WaitCursor);
    pbar->setCursor(Qt::WaitCursor);
    pbar->setRange(Main->pbar->minimum(), Main->pbar->maximum());
    tmrT1->start();
}

void TMainQK::ShowCompletePage() {
    Apply({4,
           {146, 55},
           QString::fromLatin1(qk::CompleteText),
           {pbar},
           false,
           false,
           false,
           false,
           true,
           true});
    // Cancel is the one enabled button here; as Shut Down, btnCancelClick turns it into a reboot
    // on page 4.
    btnCancel->setText("&Shut Down");
    WriteRunOnce();
    unsetCursor();
    pbar->unsetCursor();
}

void TMainQK::WriteRunOnce() {
    // The program's path goes in quotes: unquoted, a path with blanks would
    // run whatever program sits at its first word.
    const QString command = "\"" + QCoreApplication::applicationFilePath() + "\" " +
                            QString::fromLatin1(qk::CheckArgument) + " " +
                            QString::number(Main->cboDrives->currentIndex()) + " " + lblNewFW->text();
    // The command reads '"<program>" /QKCHECK <drive index> <new version>', the three parameters
    // FormCreate checks for; the index is the main window's, the list VerifyDriveIndex is later
    // applied to.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, qk::RunOnceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        // If the key cannot be created or opened for writing, the method returns without writing
        // and without any message.
        return;
    }
    // Local 8-bit bytes suit the ANSI call; the size adds one so QByteArray's terminating null is
    // stored, as REG_SZ expects.
    const QByteArray value = command.toLocal8Bit();
    RegSetValueExA(key, qk::RunOnceValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.constData()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void TMainQK::ShowVerifyPage() {
    // Page 5 lasts only for this call: ShowResultPage follows before control returns to the event
    // loop.
    Apply({5, {195, 30}, QString::fromLatin1(qk::VerifyingText), {}, true, false, true, false, true, false});
    // 2 means the drive index is at or past the main list's count, 1 a match, 0 a mismatch;
    // expecting '2.05' while the drive reports '2.04' gives 0.
    int result = 2;
    if (VerifyDriveIndex < Main->cboDrives->count()) {
        Main->cboDrives->setCurrentIndex(VerifyDriveIndex);
        // Running the main change handler refreshes lblOldFW, which is then compared as text with
        // the expected version.
        Main->cboDrivesChange(nullptr);
        result = Main->lblOldFW->text().toStdString() == ExpectedVersion ? 1 : 0;
    }
    ShowResultPage(result);
}

void TMainQK::ShowResultPage(int result) {
    Apply({6, {195, 30}, QString::fromLatin1(qk::FailureText), {}, true, true, true, true, true, false});
    btnNext->setText("&Finished");
    // Exactly one status picture shows: the check for 1, the cross for 0 and 2.
    imgCheck->setVisible(result == 1);
    imgRedx->setVisible(result != 1);
    if (result == 1) {
        SetLabelText(lblMessage, QString::fromLatin1(qk::SuccessText));
        memShowMsg->setVisible(false);
        return;
    }
    memShowMsg->clear();
    memShowMsg->appendPlainText(QString::fromLatin1(qk::MismatchFirst) + Main->lblOldFW->text() + " does");
    memShowMsg->appendPlainText(QString::fromLatin1(qk::MismatchSecond) +
                                QString::fromStdString(ExpectedVersion) + ").");
    // For 2 the mismatch lines are filled but stay hidden, leaving the cross and the failure text.
    memShowMsg->setVisible(result == 0);
}

void TMainQK::btnNextClick(QObject*) {
    // Default covers pages 3 and 4, where Next is hidden, and 5, where it is disabled.
    switch (Page) {
    case 1:
        ShowSelectPage();
        return;
    case 2:
        // The question names the new version between prefix and suffix; answering No stays on page
        // 2.
        if (Confirmed(QString::fromLatin1(qk::ConfirmUpdatePrefix) + lblNewFW->text() +
                      QString::fromLatin1(qk::ConfirmUpdateSuffix))) {
            ShowProgressPage();
        }
        return;
    case 6:
        Main->cmdCloseClick(this);
        return;
    default:
        return;
    }
}

void TMainQK::btnBackClick(QObject*) {
    // Back is hidden on page 3, so that case runs only on a direct call; from page 6 it returns to
    // selection for another try.
    switch (Page) {
    case 2:
        ShowWelcomePage();
        return;
    case 3:
    case 6:
        ShowSelectPage();
        return;
    default:
        return;
    }
}

void TMainQK::btnCancelClick(QObject*) {
    switch (Page) {
    case 1:
    case 2:
    case 3:
        if (Confirmed(QString::fromLatin1(qk::ConfirmCancelText))) {
            Main->cmdCloseClick(this);
        }
        return;
    case 4: {
        // Page 4's button reads Shut Down; if the reboot call fails the wizard stays open and
        // warns the user to restart by hand.
        OSInfo os;
        if (!os.Reboot()) {
            ui::MessageDlg(QString::fromLatin1(qk::RebootFailedText), ui::MsgDlgType::Warning,
                           ui::MsgDlgButtons::Ok);
        }
        return;
    }
    default:
        return;
    }
}

void TMainQK::cboDrivesChange(QObject*) {
    // The choice goes into the main window first, so its change handler refreshes the labels and
    // update button that RefreshSelectPage then reads.
    Main->cboDrives->setCurrentIndex(cboDrives->currentIndex());
    Main->cboDrivesChange(nullptr);
    RefreshSelectPage();
}

void TMainQK::tmrT1Timer(QObject*) {
    pbar->setValue(Main->pbar->value());
    // Checked on every tick, whatever the page, for as long as UpdateDone is 1.
    if (Main->UpdateDone == 1) {
        ShowCompletePage();
    }
}
