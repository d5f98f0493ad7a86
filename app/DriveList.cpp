// The drive list of the main window: building it with the eligibility
// verdicts, and showing the verdict of the selected drive.

#include "app/DriveLine.h"
#include "app/Eligibility.h"
#include "app/PatchReaders.h"
#include "app/PatchSettings.h"
#include "app/VarnexMain.h"
#include "app/VarnexMainTexts.h"
#include "drive/AtapiDevice.h"
#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "zrz/ZrzDriver.h"

#include <QComboBox>
#include <QPushButton>

#include <exception>

namespace {

// The list has one entry per drive record, and the records are 16.
constexpr int MaxListEntries = 16;

// Entries are as tall as the design's item height.
constexpr int ItemHeight = 16;

} // namespace

int TVarnexMain::ListedDriveCount() const {
    if (Zrz != nullptr) {
        return Zrz->PresentDriveCount();
    }
    return Devices[0] != nullptr ? Devices[0]->GetDriveCount() : 0;
}

DriveRecord* TVarnexMain::ListedDriveRecord(int i) {
    if (Zrz != nullptr) {
        return Zrz->PresentDriveRecord(i);
    }
    return Devices[0] != nullptr ? Devices[0]->GetDriveRecord(static_cast<std::uint32_t>(i)) : nullptr;
}

DriveRecord* TVarnexMain::RecordOf(std::int32_t drive) {
    if (Zrz != nullptr) {
        return Zrz->DriveRecordAt(drive);
    }
    return Devices[0] != nullptr ? Devices[0]->GetDriveRecord(static_cast<std::uint32_t>(drive)) : nullptr;
}

void TVarnexMain::CheckEligibility() {
    for (int i = 0; i < ListedDriveCount(); ++i) {
        if (DriveRecord* record = ListedDriveRecord(i)) {
            JudgeDrive(PatchView, PatchSettings, *record);
        }
    }
}

void TVarnexMain::FillDriveList() {
    cboDrives->clear();
    DetectedDrivesText.clear();
    CheckEligibility();

    const int count = ListedDriveCount();
    for (int i = 0; i < count && cboDrives->count() < MaxListEntries; ++i) {
        const DriveRecord* record = ListedDriveRecord(i);
        if (record == nullptr) {
            continue;
        }
        if (PatchSettings.HiddenDrives != 0 && !(record->Present != 0 && record->Eligible != 0)) {
            continue;
        }
        const std::string line = FormatDriveLine(*record);
        DetectedDrivesText += line;
        DetectedDrivesText += '\n';
        // The direct-port route selects a drive by its IDE position.
        ComboToDrive[cboDrives->count()] = Zrz != nullptr ? record->HostAdapter * 2 + record->Target : i;
        cboDrives->addItem(QString::fromStdString(line));
        cboDrives->setItemData(cboDrives->count() - 1, QSize(0, ItemHeight), Qt::SizeHintRole);
    }

    // Entry 0, unless there are eligible drives: then the last of them.
    cboDrives->setCurrentIndex(0);
    for (int entry = 0; entry < cboDrives->count(); ++entry) {
        const DriveRecord* record = RecordOf(ComboToDrive[entry]);
        if (record != nullptr && record->Present != 0 && record->Eligible != 0) {
            cboDrives->setCurrentIndex(entry);
        }
    }
}

void TVarnexMain::cboDrivesChange(QObject*) {
    // Nothing selected or no record: the window stays as it is.
    try {
        const int entry = cboDrives->currentIndex();
        if (entry < 0 || entry >= MaxListEntries || (Devices[0] == nullptr && Zrz == nullptr)) {
            return;
        }
        const std::int32_t drive = ComboToDrive[entry];
        if (Zrz != nullptr) {
            Zrz->SelectDrive(drive);
        } else {
            Devices[0]->SelectDrive(static_cast<std::int16_t>(drive));
        }
        const DriveRecord* record = RecordOf(drive);
        if (record == nullptr) {
            return;
        }

        const VarnexMainTexts& texts = VarnexMainTextsFor(PatchSettings.Language);
        const bool eligible = record->Eligible != 0;
        cmdUpdate->setEnabled(eligible);
        for (QLabel* label : {lblOldFW, lblTo, lblNewFW}) {
            label->setVisible(eligible);
        }
        if (eligible) {
            SetLabelText(lblUpdateMsg, QString::fromUtf8(texts.EligibleText));
            SetFontColor(lblUpdateMsg, ColorBlack);
            SetFontColor(lblTo, ColorBlack);
            SetLabelText(lblNewFW,
                         QString::fromStdString(patch::NewFwDisplayText(PatchView, record->ImageIndex + 1)));
            SetLabelText(lblOldFW,
                         QString::fromStdString(RecordField(record->Revision, sizeof(record->Revision))));
        } else {
            SetLabelText(lblUpdateMsg, QString::fromUtf8(texts.RefusalText));
            SetFontColor(lblUpdateMsg, ColorMaroon);
        }
    } catch (const std::exception&) {
        // The verdict display is informative; a failure leaves it unchanged.
    }
}
