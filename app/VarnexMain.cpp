// The main window's life: the start-up sequence of its constructor, the
// show, paint, close and destroy handlers.

#include "app/VarnexMain.h"

#include "app/DigestArea.h"
#include "app/ImageDigest.h"
#include "app/PatchArea.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "app/StartupTexts.h"
#include "drive/AtapiDevice.h"
#include "forms/MainQK.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/LabelText.h"
#include "zrz/ZrzDriver.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

TVarnexMain* frmVarnex = nullptr;
TVarnexMain* CallbackForm = nullptr;

namespace {

// The system error code for a refused open or missing membership.
constexpr std::uint32_t AccessDeniedStatus = 5; // ERROR_ACCESS_DENIED

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

void ProcessPendingMessagesOnce() {
    if (ui::Application* app = ui::Application::Current()) {
        app->ProcessMessages();
    }
}

} // namespace

TVarnexMain::TVarnexMain(QWidget* owner) : TVarnexMain(owner, patch::LinkedArea(), patch::LinkedDigests()) {}

TVarnexMain::TVarnexMain(QWidget* owner, patch::AreaView area)
    : TVarnexMain(owner, area, patch::NoDigests()) {}

TVarnexMain::TVarnexMain(QWidget* owner, patch::AreaView area, patch::DigestView digests)
    : QWidget(owner), PatchView(area), DigestsView(digests) {
    buildUi();
    RunStartup();
}

TVarnexMain::~TVarnexMain() {
    FormDestroy(this);
    if (CallbackForm == this) {
        CallbackForm = nullptr;
    }
    if (frmVarnex == this) {
        frmVarnex = nullptr;
    }
}

void TVarnexMain::RunStartup() {
    // 1. The OS facts are a member and already made.
    DetectedDrivesText.clear();
    std::fill(std::begin(ComboToDrive), std::end(ComboToDrive), 0);
    CallbackForm = this;

    // 2.-4. Caption, switches, language.
    setWindowTitle(Text(patch::ReadSlotText(PatchView, patch::WindowTitle)));
    ConvertSwitches(PatchView, PatchSettings);
    Localize(PatchSettings.Language);
    const StartupTexts& texts = StartupTextsFor(PatchSettings.Language);

    // 5. An executable without firmware ends before any drive is touched.
    if (PatchSettings.HowManyBin == 0) {
        ui::MessageDlg(Text(texts.NoFirmware), ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok);
        RequestEnd();
        return;
    }

    // 6.
    SetLabelText(lblMsg, QString());
    SetLabelText(lblPercent, "0 %");
    pbar->setValue(0);
    Zrz = nullptr;
    Devices[0] = nullptr;
    UpdateDone = 0;

    // 7.-8. The drive access object of the chosen route.
    if (!CreateAccessObject()) {
        ui::MessageBox(Text(texts.DeviceObjectError), Text(texts.DeviceObjectCaption), ui::MsgDlgType::Error);
        RequestEnd();
        ProcessPendingMessagesOnce();
        return;
    }

    // 9. Without the rights to open the drives nothing can be flashed.
    if (!CheckAccess()) {
        ui::MessageBox(Text(texts.AccessDenied), Text(texts.AccessDeniedCaption), ui::MsgDlgType::Error);
        RequestEnd();
        ProcessPendingMessagesOnce();
        return;
    }

    // 10. The list, the verdicts and the labels of the selected drive.
    FillDriveList();
    cboDrivesChange(nullptr);

    // 11.-12. Nothing to do without a drive this executable may update.
    if (CountEligibleDrives() == 0) {
        const std::string modelName = patch::ReadSlotText(PatchView, patch::ModelName);
        ui::MessageDlg(Text(NoMatchText(PatchSettings.VisualStyle, PatchSettings.Language, modelName,
                                        DetectedDrivesText)),
                       ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok);
        RequestEnd();
        return;
    }

    // 13.
    if (!ConfirmStartupNotice()) {
        RequestEnd();
        return;
    }

    // 14.-15.
    DisableCloseBox();
    std::fill(std::begin(ImageCopies), std::end(ImageCopies), nullptr);
}

bool TVarnexMain::CreateAccessObject() {
    if (PatchSettings.UseZrzFlash != 0) {
        // Its installation's outcome is read from LastError by the access
        // check that follows.
        Zrz = new ZrzDriver();
        Zrz->Install();
        return true;
    }
    try {
        Devices[0] = new AtapiDevice();
    } catch (const std::exception&) {
        // A machine whose drives cannot be reached at all (an unreadable
        // simulated machine, for one) fails the creation.
        Devices[0] = nullptr;
    }
    return Devices[0] != nullptr;
}

bool TVarnexMain::CheckAccess() {
    std::uint32_t status = Zrz != nullptr ? Zrz->LastError : Devices[0]->LastOpenError;
    // On the NT family a user outside the administrators never gets the
    // rights, whatever the scan met; the 9x family has no such check.
    if (OsInfo.IsNT() && !OsInfo.IsAdministrator()) {
        status = AccessDeniedStatus;
    }
    return status != AccessDeniedStatus;
}

int TVarnexMain::CountEligibleDrives() const {
    int count = 0;
    auto counts = [](const DriveRecord* record) {
        return record != nullptr && record->Present != 0 && record->Eligible != 0;
    };
    if (Zrz != nullptr) {
        for (int position = 0; position < 8; ++position) {
            count += counts(Zrz->DriveRecordAt(position)) ? 1 : 0;
        }
        if (count == 0) {
            for (int n = 0; n < Zrz->PresentDriveCount(); ++n) {
                count += counts(Zrz->PresentDriveRecord(n)) ? 1 : 0;
            }
        }
        return count;
    }
    if (AtapiDevice* scan = Devices[0]) {
        for (int i = 0; i < scan->GetDriveCount(); ++i) {
            const DriveRecord* record = scan->GetDriveRecord(static_cast<std::uint32_t>(i));
            if (record != nullptr && record->Present != 0 && record->Eligible != 0) {
                ++count;
            }
        }
    }
    return count;
}

bool TVarnexMain::ConfirmStartupNotice() {
    const std::int32_t style = PatchSettings.VisualStyle;
    const std::int32_t warning = PatchSettings.Warning;
    if ((style == 0 || style == 2) && (warning == 1 || warning == 2)) {
        const std::string modelName = patch::ReadSlotText(PatchView, patch::ModelName);
        return ui::MessageDlg(Text(ModelNoticeText(PatchSettings.Language, warning, modelName)),
                              ui::MsgDlgType::Warning, ui::MsgDlgButtons::YesNo) == ui::ModalResult::Yes;
    }
    if (style == 1) {
        return ui::MessageDlg(Text(ChecklistText(PatchSettings.Language)), ui::MsgDlgType::Warning,
                              ui::MsgDlgButtons::OkCancel) == ui::ModalResult::Ok;
    }
    return true;
}

void TVarnexMain::DisableCloseBox() {
    // The window system's close box and its keyboard equivalent are gone; the
    // window then closes through its Close button only.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    CloseBoxOn = false;
}

void TVarnexMain::RequestEnd() {
    if (ui::Application* app = ui::Application::Current()) {
        app->Terminate();
    }
}

void TVarnexMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
        FormShow(this);
    }
}

void TVarnexMain::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    FormPaint(this);
}

void TVarnexMain::closeEvent(QCloseEvent* event) {
    // A close from the window system (the caption's box, Alt+F4) is refused
    // once the close box is disabled; the Close button's close is the
    // program's own and goes through.
    if ((!CloseBoxOn && event->spontaneous()) || UpdateActive) {
        event->ignore();
        return;
    }
    event->accept();
}

void TVarnexMain::FormShow(QObject*) {
    // The version labels follow the verdict text, centred on its line.
    lblOldFW->move(lblUpdateMsg->x() + lblUpdateMsg->width() + 10, lblOldFW->y());
    lblTo->move(lblOldFW->x() + lblOldFW->width() + 10, lblTo->y());
    lblNewFW->move(lblTo->x() + lblTo->width() + 10, lblNewFW->y());
    const int middle = lblUpdateMsg->y() + lblUpdateMsg->height() / 2;
    for (QLabel* label : {lblOldFW, lblTo, lblNewFW}) {
        label->move(label->x(), middle - label->height() / 2);
    }
    // With AUTOMODE the update starts by itself, once, when the window is
    // first shown.
    if (PatchSettings.AutoMode != 0 && !AutoModeStarted) {
        AutoModeStarted = true;
        cmdUpdateClick(this);
    }
}

void TVarnexMain::FormPaint(QObject*) {
    // With VISUAL_STYLE 2 the wizard takes the window's place at its first
    // paint; hidden, the main window gets no further paint.
    if (PatchSettings.VisualStyle == 2 && !WizardRequested) {
        WizardRequested = true;
        hide();
        // Made after the paint, not inside it: the wizard's creation may
        // raise an error (a verification run with a bad index), which must
        // reach the application's end rather than unwind through the
        // toolkit's painting.
        QMetaObject::invokeMethod(
            this,
            [this] {
                try {
                    Wizard = new TMainQK(this);
                    Wizard->show();
                } catch (...) {
                    ui::Application* app = ui::Application::Current();
                    if (app == nullptr) {
                        throw;
                    }
                    app->CaptureEscaped(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    }
}

void TVarnexMain::cmdCloseClick(QObject*) {
    // Ending the program mid-update would leave drives half flashed.
    if (UpdateActive) {
        return;
    }
    RequestEnd();
}

void TVarnexMain::FormDestroy(QObject*) {
    WaitForRunningWorkers();
    tmr->stop();
    for (AtapiDevice*& device : Devices) {
        delete device;
        device = nullptr;
    }
    delete Zrz;
    Zrz = nullptr;
    for (std::uint8_t*& copy : ImageCopies) {
        delete[] copy;
        copy = nullptr;
    }
}
