// The update procedure behind the Update button (and the automatic start):
// which drives are flashed with which image, the questions to the user, the
// drive brought into a flashable state, one worker per drive.

#include "app/Parser.h"
#include "app/PatchArea.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "app/UpdateTexts.h"
#include "app/VarnexMain.h"
#include "drive/AtapiDevice.h"
#include "forms/ShowMsg.h"
#include "forms/UpdateCfm.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "zrz/ZrzDriver.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

// The pass-through route's bar runs on the window's timer: 360 steps.
constexpr int TimerBarMaximum = 360;
// How long the drive may take to become ready after a tray movement.
constexpr int TrayReadySeconds = 120;
// A background format is asked to stop once, then at most this many times
// more while it goes on.
constexpr int ExtraCloseCommands = 10;
// GET EVENT STATUS NOTIFICATION's background format status "in progress".
constexpr std::uint8_t BackgroundFormatRunning = 2;
// NOT READY / MEDIUM NOT PRESENT: the tray opened and the disc can be taken.
constexpr std::uint8_t SenseNotReady = 2;
constexpr std::uint8_t AscMediumNotPresent = 0x3A;

void ShowWarning(const char* text) {
    ui::MessageDlg(QString::fromUtf8(text), ui::MsgDlgType::Warning, ui::MsgDlgButtons::Ok);
}

void PumpMessages() {
    if (ui::Application* app = ui::Application::Current()) {
        app->ProcessMessages();
    }
}

} // namespace

void TVarnexMain::cmdUpdateClick(QObject*) {
    // The procedure pumps messages while it prepares a drive; a second press
    // of Update (or a second automatic start) meanwhile is ignored.
    if (UpdateActive) {
        return;
    }
    UpdateActive = true;

    // An image that differs from the one packed never reaches a drive: its
    // digest is checked before anything of the update is sent.
    if (!ImagesOfUpdateIntact()) {
        UpdateActive = false;
        return;
    }

    // Before anything of the update reaches a drive: the power supply and
    // the drives' use by other programs.
    if (!CheckUpdateSafety()) {
        UpdateActive = false;
        return;
    }

    // 1.
    DrivesToFlash = 0;

    // 2.
    if (!ChooseDrives()) {
        Safety.Release();
        UpdateActive = false;
        return;
    }

    // 3. Every worker of this update is counted before the first one starts:
    // a worker that ends while a later drive is still being prepared runs
    // its completion inside that preparation's message pumping, and it must
    // not be taken for the last one.
    RunningWorkers = DrivesToFlash;
    int started = 0;
    for (int position = 0; position < DrivesToFlash; ++position) {
        // 4.-6.
        const int imageIndex = ImageIndexOf(position);
        PrepareImageCopy(position, imageIndex);
        const _STRUCT_THREAD_PARAMETER parameter = BuildParameter(position, imageIndex);

        // 7.-8. The direct-port route does no tray handling: it works on
        // the drive's flash chip, not through the drive's firmware.
        if (Zrz == nullptr) {
            AtapiDevice& device = *Devices[position + 1];
            if (!PrepareDrive(device)) {
                // Declined: only possible for the one drive of a manual
                // update, before any worker was started.
                RunningWorkers = 0;
                Safety.Release();
                UpdateActive = false;
                RequestEnd();
                return;
            }
            QuietDrive(device);
        }

        // 9. The worker frees itself when its run is over. The machine is
        // kept awake from before the first write.
        if (started == 0) {
            Safety.KeepMachineAwake();
        }
        JournalDrive(position, imageIndex);
        new Parser(&parameter);
        ++started;
    }

    // 10.
    if (started == 0) {
        Safety.Release();
        UpdateActive = false;
        return;
    }
    PrepareWindowForTransfer();
}

bool TVarnexMain::ChooseDrives() {
    AtapiDevice* scan = Devices[0];
    if (scan == nullptr && Zrz == nullptr) {
        return false;
    }
    if (PatchSettings.AutoMode == 0) {
        const int entry = cboDrives->currentIndex();
        if (entry < 0 || entry >= cboDrives->count()) {
            // Update is enabled only for a selected eligible drive; without a
            // selection there is nothing to flash.
            return false;
        }
        const std::int32_t driveIndex = ComboToDrive[entry];
        const DriveRecord* record = RecordOf(driveIndex);
        if (record == nullptr) {
            return false;
        }
        if (!ConfirmUpToDateDrive(*record)) {
            RequestEnd();
            return false;
        }
        DrivesToFlash = 1;
        if (Zrz != nullptr) {
            Zrz->SelectDrive(driveIndex);
            return true;
        }
        delete Devices[1];
        Devices[1] = new AtapiDevice();
        Devices[1]->SelectDrive(static_cast<std::int16_t>(driveIndex));
        return true;
    }
    // Automatic mode on the direct-port route: the first eligible drive only
    // (one driver, one channel at a time).
    if (Zrz != nullptr) {
        for (int n = 0; n < Zrz->PresentDriveCount(); ++n) {
            const DriveRecord* record = Zrz->PresentDriveRecord(n);
            if (record != nullptr && record->Present == 1 && record->Eligible == 1) {
                ++DrivesToFlash;
                Zrz->SelectDrive(record->HostAdapter * 2 + record->Target);
                break;
            }
        }
        return DrivesToFlash > 0;
    }
    // Automatic mode: every eligible drive, each by its own worker.
    for (int i = 0; i < scan->GetDriveCount() && DrivesToFlash < 16; ++i) {
        const DriveRecord* record = scan->GetDriveRecord(static_cast<std::uint32_t>(i));
        if (record == nullptr || record->Present != 1 || record->Eligible != 1) {
            continue;
        }
        ++DrivesToFlash;
        delete Devices[DrivesToFlash];
        Devices[DrivesToFlash] = new AtapiDevice();
        Devices[DrivesToFlash]->SelectDrive(static_cast<std::int16_t>(i));
    }
    return DrivesToFlash > 0;
}

bool TVarnexMain::ConfirmUpToDateDrive(const DriveRecord& record) {
    if (record.UpToDate != 1 || PatchSettings.N2oMessage == 0) {
        return true;
    }
    std::uint8_t result = 0;
    TShowMsg dialog(this);
    dialog.SetResultTarget(&result);
    dialog.Localize(PatchSettings.Language, PatchSettings.VisualStyle);
    dialog.ShowModal();
    return result == 1;
}

int TVarnexMain::ImageIndexOf(int position) {
    if (Zrz != nullptr) {
        const DriveRecord* record = Zrz->SelectedDriveRecord();
        return record != nullptr ? record->ImageIndex : 0;
    }
    const std::int16_t current = Devices[position + 1]->GetCurrentIndex();
    const DriveRecord* record = Devices[0]->GetDriveRecord(static_cast<std::uint32_t>(current));
    return record != nullptr ? record->ImageIndex : 0;
}

void TVarnexMain::PrepareImageCopy(int position, int imageIndex) {
    const int n = imageIndex + 1;
    PatchSettings.ImageSize = patch::BinSize(PatchView, n);
    PatchSettings.ImageStart = patch::BinStart(PatchView, n);
    const std::uint8_t* imageArea = PatchView.data() + patch::ImageAreaOffset;
    PatchSettings.ImageData = imageArea + std::max(PatchSettings.ImageStart, 0);

    delete[] ImageCopies[position];
    ImageCopies[position] = nullptr;
    // A damaged area may place an image outside the image area; such an
    // image is not copied (nothing past the area is read) and its worker
    // fails without sending anything.
    const std::int64_t start = PatchSettings.ImageStart;
    const std::int64_t size = PatchSettings.ImageSize;
    if (start < 0 || size <= 0 || start + size > static_cast<std::int64_t>(patch::ImageAreaSize)) {
        return;
    }
    ImageCopies[position] = new std::uint8_t[static_cast<std::size_t>(size)];
    std::memcpy(ImageCopies[position], PatchSettings.ImageData, static_cast<std::size_t>(size));
}

_STRUCT_THREAD_PARAMETER TVarnexMain::BuildParameter(int position, int imageIndex) const {
    const int n = imageIndex + 1;
    _STRUCT_THREAD_PARAMETER parameter;
    if (Zrz != nullptr) {
        _ZRZFLASH_PARAMETER& request = parameter.ZrzParam;
        request.Data = ImageCopies[position];
        request.DumpFile.clear();
        request.Length = static_cast<std::uint32_t>(std::max(PatchSettings.ImageSize, 0));
        request.WriteFlag = 1;
        request.PreserveFlag = 0;
        request.PreserveStart = 0;
        request.PreserveLength = 0;
        request.ProgressProc = ProgressCallback;
        request.MessageProc = MessageCallback;
        parameter.UseZrz = 1;
        parameter.Zrz = Zrz;
        parameter.Device = nullptr;
    } else {
        parameter.UseZrz = 0;
        parameter.Zrz = nullptr;
        parameter.Device = Devices[position + 1];
    }
    parameter.Owner = const_cast<TVarnexMain*>(this);
    parameter.Image = ImageCopies[position];
    parameter.KeyBlock = patch::KeyBlock(PatchView, n).data();
    parameter.NewFwSum = patch::NewFwSum(PatchView, n);
    parameter.ImageSize = PatchSettings.ImageSize;
    parameter.MarkerStar = patch::MarkerStarFlag(PatchView);
    parameter.BootCode = PatchSettings.BootCode != 0 ? 1 : 0;
    return parameter;
}

bool TVarnexMain::PrepareDrive(AtapiDevice& device) {
    switch (PatchSettings.VisualStyle) {
    case 0:
    case 2:
        if (PatchSettings.ChkDisc == 1) {
            CheckDiscAndTray(device);
        }
        return true;
    case 1:
        if (PatchSettings.AutoMode != 0) {
            return true;
        }
        return ConfirmUpdate(device);
    default:
        return true;
    }
}

bool TVarnexMain::ConfirmUpdate(AtapiDevice& device) {
    std::uint8_t result = 0;
    {
        TUpdateCfm dialog(this);
        dialog.SetResultTarget(&result);
        const int entry = cboDrives->currentIndex();
        const DriveRecord* record =
            entry >= 0 ? Devices[0]->GetDriveRecord(static_cast<std::uint32_t>(ComboToDrive[entry]))
                       : nullptr;
        if (record != nullptr) {
            SetLabelText(dialog.lblNewFW,
                         QString::fromStdString(patch::NewFwDisplayText(PatchView, record->ImageIndex + 1)));
            SetLabelText(
                dialog.lblOldFW,
                QString::fromLatin1(record->Revision, static_cast<int>(strnlen(record->Revision, 4))));
        }
        dialog.Localize(PatchSettings.Language);
        dialog.ShowModal();
    }
    if (result != 1) {
        return false;
    }
    // With this style the tray stays out during the transfer.
    device.WaitReady(TrayReadySeconds);
    device.EjectTray();
    return true;
}

void TVarnexMain::CheckDiscAndTray(AtapiDevice& device) {
    const UpdateTexts& texts = UpdateTextsFor(PatchSettings.Language);
    SetLabelText(lblMsg, QString::fromUtf8(texts.CheckDiscAndTray));
    // No limit of its own: the user is asked to act until the drive reports
    // no medium and a closed tray.
    for (;;) {
        const bool empty = device.NoMediumPresent();
        if (empty && !device.IsTrayOpen()) {
            return;
        }
        if (!empty) {
            ShowStatusAndPump(texts.TrayOut);
            device.EjectTray();
            device.WaitReady(TrayReadySeconds);
            ShowWarning(device.SenseIs(SenseNotReady, AscMediumNotPresent) ? texts.RemoveDisc
                                                                           : texts.EjectRefused);
        }
        ShowStatusAndPump(texts.TrayIn);
        device.LoadTray();
        ShowStatusAndPump(texts.WaitingReady);
        device.WaitReady(TrayReadySeconds);
        if (device.IsTrayOpen()) {
            ShowWarning(texts.PushTrayIn);
        }
    }
}

void TVarnexMain::QuietDrive(AtapiDevice& device) {
    if (!device.NoMediumPresent() && device.GetBackgroundFormatStatus() == BackgroundFormatRunning) {
        device.CloseTrackSession(0, 0, 0, 0);
        for (int i = 0;
             i < ExtraCloseCommands && device.GetBackgroundFormatStatus() == BackgroundFormatRunning; ++i) {
            device.CloseTrackSession(0, 0, 0, 0);
        }
    }
    device.StopDisc();
}

void TVarnexMain::PrepareWindowForTransfer() {
    if (Zrz != nullptr) {
        // The flash procedure reports its progress in per cent.
        pbar->setRange(0, 100);
    } else {
        pbar->setRange(0, TimerBarMaximum);
        tmr->start();
    }
    cmdUpdate->setEnabled(false);
    cmdClose->setEnabled(false);
    SetFontColor(lblMsg, ColorMaroon);
}

void TVarnexMain::ShowStatusAndPump(const char* text) {
    SetLabelText(lblMsg, QString::fromUtf8(text));
    PumpMessages();
}
