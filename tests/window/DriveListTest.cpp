// The drive list: its lines, the entry selected at start, and the verdict the
// window shows for each entry.

#include "platform/ui/FormFonts.h"
#include "platform/ui/LabelText.h"
#include "drive/AtapiDevice.h"
#include "tests/window/SimulatedMachine.h"
#include "tests/window/WindowRun.h"
#include "tests/window/WindowTests.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace testing_window;
using patch::Switch;

namespace {

// These are the expected lines in address order (adapter, then target), not in the order the
// drives are declared.
const QString LineE = " 1-0-0-0 E:TAVO    DVD RW PZK-356C  BY01";
const QString LineF = " 1-0-1-0 F:MURO    DVDR MX-880A     1.11";
const QString LineG = " 2-0-0-0 G:TAVO    DVD RW PZK-356C  BY02";

// G is a shipped drive on adapter 2 with revision BY02, E a shipped drive with its default BY01,
// and F another model at 1-0-1-0.
sim::MachineConfig ThreeDrives() {
    // Declared out of address order: the list follows the addresses.
    return MachineWith({ShippedDrive('G', 2, 0, "BY02"), ShippedDrive('E', 1, 0), OtherDrive('F', 1, 1)});
}

// Reads the list's texts in display order.
QStringList Entries(const QComboBox* combo) {
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) {
        entries << combo->itemText(i);
    }
    return entries;
}

} // namespace

void DriveListTest::linesSelectionAndVerdicts() {
    SimulatedMachine machine(ThreeDrives());
    TestArea area;
    area.Switch(Switch::Warning, 0);
    const WindowRun run = RunWindow(area, {}, [](TVarnexMain& window) {
        QCOMPARE(Entries(window.cboDrives), QStringList({LineE, LineF, LineG}));
        QCOMPARE(QString::fromStdString(window.DetectedDrivesText),
                 LineE + "\n" + LineF + "\n" + LineG + "\n");
        // ComboToDrive maps a list entry to its drive index; with every drive listed, entry 1 is
        // drive 1.
        QCOMPARE(window.ComboToDrive[1], 1);
        // The last eligible entry is selected, with its versions.
        QCOMPARE(window.cboDrives->currentIndex(), 2);
        QCOMPARE(window.lblOldFW->text(), QString("BY02"));
        // RI02 is the new revision the shipped image brings.
        QCOMPARE(window.lblNewFW->text(), QString("RI02"));
        QCOMPARE(window.lblUpdateMsg->text(), QString("It will be updated from"));

        // Another model: refused, versions hidden, Update off.
        ChooseEntry(window, 1);
        QCOMPARE(window.lblUpdateMsg->text(), QString("This drive is not allowed to be updated."));
        QCOMPARE(FontColor(window.lblUpdateMsg), ColorMaroon);
        QVERIFY(!window.cmdUpdate->isEnabled());
        QVERIFY(window.lblOldFW->isHidden() && window.lblTo->isHidden() && window.lblNewFW->isHidden());
        // Choosing entry 1 also moves the first device's current index to that drive.
        QCOMPARE(window.Devices[0]->GetCurrentIndex(), 1);

        // Back to a shipped drive: the labels return with its own revision.
        ChooseEntry(window, 0);
        QCOMPARE(window.lblUpdateMsg->text(), QString("It will be updated from"));
        QCOMPARE(FontColor(window.lblUpdateMsg), ColorBlack);
        QCOMPARE(FontColor(window.lblTo), ColorBlack);
        QVERIFY(window.cmdUpdate->isEnabled());
        QVERIFY(window.lblOldFW->isVisible() && window.lblTo->isVisible() && window.lblNewFW->isVisible());
        QCOMPARE(window.lblOldFW->text(), QString("BY01"));
        QCOMPARE(window.lblNewFW->text(), QString("RI02"));
    });
    // Shows counts how often the window was shown: once.
    QCOMPARE(run.Shows, 1);
}

void DriveListTest::hiddenDrivesListsOnlyEligibleOnes() {
    SimulatedMachine machine(ThreeDrives());
    TestArea area;
    // HiddenDrives 1 drops drives the verdict refuses, and Language 1 switches the window's texts,
    // as the verdict text below shows.
    area.Switch(Switch::Warning, 0).Switch(Switch::HiddenDrives, 1).Switch(Switch::Language, 1);
    RunWindow(area, {}, [](TVarnexMain& window) {
        QCOMPARE(Entries(window.cboDrives), QStringList({LineE, LineG}));
        QCOMPARE(QString::fromStdString(window.DetectedDrivesText), LineE + "\n" + LineG + "\n");
        // With F hidden, list entries skip a drive index: entry 0 is drive 0 and entry 1 is drive
        // 2.
        QCOMPARE(window.ComboToDrive[0], 0);
        QCOMPARE(window.ComboToDrive[1], 2);
        // The last eligible entry is now at index 1, because the list holds only two entries.
        QCOMPARE(window.cboDrives->currentIndex(), 1);
        QCOMPARE(window.lblUpdateMsg->text(), QString("光碟機韌體將被更新 , 從"));
        ChooseEntry(window, 0);
        QCOMPARE(window.lblOldFW->text(), QString("BY01"));
    });
}

void DriveListTest::sixteenDrivesFillTheListWithoutOverrun() {
    // Sixteen drives, the last eligible one in the middle of the list.
    std::vector<sim::DriveConfig> drives;
    // Letters run D to S; each adapter holds two drives, for example i = 15 gives adapter 1 + 15 /
    // 2 = 8, target 1 and letter S.
    for (int i = 0; i < 16; ++i) {
        const char letter = static_cast<char>('D' + i);
        const auto port = static_cast<std::uint8_t>(1 + i / 2);
        const auto target = static_cast<std::uint8_t>(i % 2);
        // Only entries 3 and 9 are shipped drives, so the last eligible one is not the last entry.
        drives.push_back(i == 9 || i == 3 ? ShippedDrive(letter, port, target)
                                          : OtherDrive(letter, port, target));
    }
    SimulatedMachine machine(MachineWith(drives));
    TestArea area;
    area.Switch(Switch::Warning, 0);
    RunWindow(area, {}, [](TVarnexMain& window) {
        QCOMPARE(window.cboDrives->count(), 16);
        // Entry 9 is selected as the last eligible one, although entries 10 to 15 follow it.
        QCOMPARE(window.cboDrives->currentIndex(), 9);
        // The sixteenth line shows the last adapter and target, with all sixteen listed and none
        // cut off.
        QCOMPARE(window.cboDrives->itemText(15), QString(" 8-0-1-0 S:MURO    DVDR MX-880A     1.11"));
        QCOMPARE(window.ComboToDrive[15], 15);
    });
}
