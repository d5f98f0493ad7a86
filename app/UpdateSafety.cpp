#include "app/UpdateSafety.h"

#include "app/ExitStatus.h"
#include "app/PatchSettings.h"
#include "app/UpdateSafetyTexts.h"
#include "app/VarnexMain.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/win32/Api.h"
#include "zrz/ZrzDriver.h"

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <cstring>

namespace {

std::string Trimmed(const char* field, std::size_t size) {
    std::string text(field, strnlen(field, size));
    std::string tidy;
    for (const char c : text) {
        if (c != ' ' || (!tidy.empty() && tidy.back() != ' ')) {
            tidy += c;
        }
    }
    while (!tidy.empty() && tidy.back() == ' ') {
        tidy.pop_back();
    }
    return tidy;
}

// "D:" of "D:\"; empty for a drive reached without a letter.
std::string DriveName(const DriveRecord& record) {
    if (record.RootPath[0] == '\0' || record.RootPath[1] != ':') {
        return {};
    }
    return std::string(record.RootPath, 2);
}

// The mount points of a drive as the layer lists them; empty when the disc
// is not mounted or the machine cannot tell.
QStringList MountPointsOf(const std::string& drive) {
    const std::string root = drive + "\\";
    DWORD needed = 0;
    std::vector<char> buffer(256);
    if (!VarnexGetDriveMountPointsA(root.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                    &needed)) {
        if (GetLastError() != ERROR_MORE_DATA) {
            return {};
        }
        buffer.resize(needed);
        if (!VarnexGetDriveMountPointsA(root.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                        &needed)) {
            return {};
        }
    }
    QStringList points;
    for (const char* point = buffer.data(); *point != '\0'; point += std::strlen(point) + 1) {
        points << QString::fromUtf8(point);
    }
    return points;
}

void ShowRefusal(const QString& text) {
    ui::MessageDlg(text, ui::MsgDlgType::Error, ui::MsgDlgButtons::Ok);
}

} // namespace

UpdateSafety::~UpdateSafety() {
    Release();
}

bool UpdateSafety::PowerAllowsUpdate(std::int32_t language, bool automatic) {
    SYSTEM_POWER_STATUS power{};
    if (!GetSystemPowerStatus(&power) || power.ACLineStatus != AC_LINE_OFFLINE ||
        power.BatteryLifePercent == BATTERY_PERCENTAGE_UNKNOWN ||
        power.BatteryLifePercent >= LowBatteryPercent) {
        return true;
    }
    if (automatic) {
        return false; // nobody to ask: the exit status says why
    }
    const QString text =
        QString::fromUtf8(UpdateSafetyTextsFor(language).LowBattery).arg(power.BatteryLifePercent);
    return ui::MessageDlg(text, ui::MsgDlgType::Warning, ui::MsgDlgButtons::YesNo) == ui::ModalResult::Yes;
}

bool UpdateSafety::HoldDrives(const std::vector<const DriveRecord*>& drives, std::int32_t language) {
    Release();
    const UpdateSafetyTexts& texts = UpdateSafetyTextsFor(language);
    // Every mount is told before any drive is held: the one message names
    // the first drive whose disc another program could be reading.
    for (const DriveRecord* record : drives) {
        const std::string drive = DriveName(*record);
        const QStringList points = drive.empty() ? QStringList() : MountPointsOf(drive);
        if (!points.isEmpty()) {
            ShowRefusal(
                QString::fromUtf8(texts.DriveMounted).arg(QString::fromStdString(drive), points.join(", ")));
            return false;
        }
    }
    std::string named;
    for (const DriveRecord* record : drives) {
        const std::string drive = DriveName(*record);
        const std::string model = Trimmed(record->DisplayName, sizeof record->DisplayName);
        named += (named.empty() ? "" : ", ") + (drive.empty() ? model : drive + " " + model);
        if (drive.empty()) {
            continue;
        }
        const std::string device = "\\\\.\\" + drive;
        HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue; // the update's own open of the drive will tell
        }
        DWORD returned = 0;
        if (DeviceIoControl(handle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr)) {
            Holds.push_back(handle);
            continue;
        }
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_ACCESS_DENIED) {
            Release();
            ShowRefusal(QString::fromUtf8(texts.DriveInUse).arg(QString::fromStdString(drive)));
            return false;
        }
        // A machine that cannot hold a drive (no block device to hold)
        // still updates it.
    }
    Reason = "Varnex is updating the firmware of " + named;
    return true;
}

void UpdateSafety::KeepMachineAwake() {
    if (!Reason.empty()) {
        VarnexSetExecutionReasonA(Reason.c_str());
    }
    // A failure leaves the machine as it was: the update goes on.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

void UpdateSafety::Release() {
    SetThreadExecutionState(ES_CONTINUOUS);
    for (HANDLE handle : Holds) {
        DWORD returned = 0;
        DeviceIoControl(handle, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
        CloseHandle(handle);
    }
    Holds.clear();
}

// The drives the update is about to choose (the update procedure's own
// choice follows the same rule), from what the drive list knows: nothing
// has been sent to them yet.
std::vector<const DriveRecord*> TVarnexMain::DrivesOfThisUpdate() {
    std::vector<const DriveRecord*> drives;
    if (PatchSettings.AutoMode == 0) {
        const int entry = cboDrives->currentIndex();
        if (entry >= 0 && entry < cboDrives->count()) {
            if (const DriveRecord* record = RecordOf(ComboToDrive[entry])) {
                drives.push_back(record);
            }
        }
        return drives;
    }
    for (int i = 0; i < ListedDriveCount(); ++i) {
        const DriveRecord* record = ListedDriveRecord(i);
        if (record != nullptr && record->Present == 1 && record->Eligible == 1) {
            drives.push_back(record);
            if (Zrz != nullptr) {
                break; // the direct-port route updates the first one only
            }
        }
    }
    return drives;
}

bool TVarnexMain::CheckUpdateSafety() {
    ExitStatus refusal = ExitStatus::Normal;
    if (!UpdateSafety::PowerAllowsUpdate(PatchSettings.Language, PatchSettings.AutoMode != 0)) {
        refusal = ExitStatus::OnBattery;
    } else if (!Safety.HoldDrives(DrivesOfThisUpdate(), PatchSettings.Language)) {
        refusal = ExitStatus::DriveInUse;
    } else {
        return true;
    }
    // As when a question of the update is declined: the program ends.
    if (ui::Application* app = ui::Application::Current()) {
        app->SetExitCode(static_cast<int>(refusal));
    }
    RequestEnd();
    return false;
}
