// The end of an update: runs on the main thread once per worker; the call
// for the last worker reads every outcome, re-reads the drives, tells the
// user and offers the restart.

#include "app/PatchSettings.h"
#include "app/UpdateTexts.h"
#include "app/VarnexMain.h"
#include "drive/AtapiDevice.h"
#include "forms/Reboot.h"
#include "forms/RebootORVO.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "platform/ui/Thread.h"
#include "zrz/ZrzDriver.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

// The drive restarts its firmware after the transfer; it may take this long
// before it answers an inquiry.
constexpr int ReinquiryReadySeconds = 30;

} // namespace

void TVarnexMain::FlashCompleted(QObject*) {
    // 1.
    --RunningWorkers;
    if (RunningWorkers == 0) {
        // The last worker has ended, well or not: the machine may sleep
        // again and the drives are free for other programs.
        Safety.Release();
    }
    if (RunningWorkers != 0 || Destroying) {
        return;
    }
    // 2.-3.
    tmr->stop();
    FlashSucceeded = CollectOutcomes() ? 1 : 0;

    // 4.-5.
    const UpdateTexts& texts = UpdateTextsFor(PatchSettings.Language);
    pbar->setValue(pbar->maximum());
    SetLabelText(lblPercent, "100 %");
    SetLabelText(lblMsg, QString::fromUtf8(texts.Inquiry));
    if (ui::Application* app = ui::Application::Current()) {
        app->ProcessMessages();
    }

    // 6.-7.
    RereadDrives();
    WriteHistory();
    cmdUpdate->setEnabled(true);
    cmdClose->setEnabled(true);

    if (FlashSucceeded == 0) {
        ShowFailure();
    } else {
        ShowSuccess();
    }
    // Only now is the update over: its boxes and restart dialogs belong to it.
    UpdateActive = false;
}

bool TVarnexMain::CollectOutcomes() {
    JournalOutcomes();
    if (Zrz != nullptr) {
        return Zrz->FlashResult == 0;
    }
    bool succeeded = true;
    for (int i = 1; i <= DrivesToFlash && i < 17; ++i) {
        if (Devices[i] != nullptr && Devices[i]->FlashFailed != 0) {
            succeeded = false;
        }
        delete Devices[i];
        Devices[i] = nullptr;
    }
    return succeeded;
}

void TVarnexMain::RereadDrives() {
    if (Zrz != nullptr) {
        const int entry = cboDrives->currentIndex();
        if (PatchSettings.AutoMode != 0) {
            Zrz->EnumerateDrives();
            FillDriveList();
            return;
        }
        if (entry >= 0 && entry < 16) {
            Zrz->SelectDrive(ComboToDrive[entry]);
            Zrz->RefreshSelectedDrive();
        }
        FillDriveList();
        cboDrives->setCurrentIndex(entry);
        return;
    }
    AtapiDevice* scan = Devices[0];
    if (scan == nullptr) {
        return;
    }
    // Best effort: a drive that does not answer keeps what the list knew.
    if (PatchSettings.AutoMode != 0) {
        for (int i = 0; i < scan->GetDriveCount(); ++i) {
            scan->SelectDrive(static_cast<std::int16_t>(i));
            scan->WaitReady(ReinquiryReadySeconds);
            scan->RefreshIdentity();
        }
        FillDriveList();
        return;
    }
    const int entry = cboDrives->currentIndex();
    if (entry >= 0 && entry < 16) {
        scan->SelectDrive(static_cast<std::int16_t>(ComboToDrive[entry]));
        scan->WaitReady(ReinquiryReadySeconds);
        scan->RefreshIdentity();
    }
    FillDriveList();
    cboDrives->setCurrentIndex(entry);
}

void TVarnexMain::ShowFailure() {
    const UpdateTexts& texts = UpdateTextsFor(PatchSettings.Language);
    ui::MessageDlg(QString::fromUtf8(texts.Failure), ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok);
    RequestEnd();
}

void TVarnexMain::ShowSuccess() {
    const UpdateTexts& texts = UpdateTextsFor(PatchSettings.Language);
    SetFontColor(lblMsg, ColorNavy);
    SetLabelText(lblMsg, QString::fromUtf8(texts.Done));
    UpdateDone = 1;

    switch (PatchSettings.VisualStyle) {
    case 0:
        ui::MessageDlg(QString::fromUtf8(texts.Success), ui::MsgDlgType::Information, ui::MsgDlgButtons::Ok);
        ResetProgressDisplay();
        RestartOrStay();
        return;
    case 1: {
        ResetProgressDisplay();
        // The notebook edition always offers the restart, whatever REBOOT says.
        TRebootORVO dialog(this);
        dialog.Localize(PatchSettings.Language);
        dialog.ShowModal();
        RequestEnd();
        return;
    }
    case 2:
        cboDrivesChange(nullptr);
        RestartOrStay();
        return;
    default:
        RestartOrStay();
        return;
    }
}

void TVarnexMain::ResetProgressDisplay() {
    SetLabelText(lblMsg, QString());
    cboDrivesChange(nullptr);
    SetLabelText(lblPercent, "0 %");
    pbar->setValue(0);
}

void TVarnexMain::RestartOrStay() {
    const std::int32_t style = PatchSettings.VisualStyle;
    if ((style == 0 || style == 2) && PatchSettings.Reboot != 0) {
        TReboot dialog(this);
        dialog.Localize(PatchSettings.Language);
        dialog.ShowModal();
        RequestEnd();
        return;
    }
    if (PatchSettings.CloseAp != 0) {
        RequestEnd();
    }
}

void TVarnexMain::WaitForRunningWorkers() {
    // The workers write into the image copies and device objects this
    // window owns: those may go only once every worker is done.
    Destroying = true;
    if (RunningWorkers > 0) {
        ui::WaitForWorkers();
    }
}
