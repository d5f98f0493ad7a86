/*
 * Declares seven QObject test classes, one for each area of the main window. Q_OBJECT lets moc
 * build the meta-object through which Qt Test finds each private slot by name and runs it as a
 * test function.
 */
#pragma once

// The Qt Test classes of the main window; WindowTestMain runs them.

#include <QObject>

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void startupPaths();
    void normalStartSelectsAndShowsTheVersions();
};

class DriveListTest : public QObject {
    Q_OBJECT
private slots:
    void linesSelectionAndVerdicts();
    void hiddenDrivesListsOnlyEligibleOnes();
    void sixteenDrivesFillTheListWithoutOverrun();
};

class ProgressTest : public QObject {
    Q_OBJECT
private slots:
    void timerAdvancesTheBarAndTheDots();
    void callbacksApplyOnTheMainThread();
};

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces();
    void textsFitTheirPlacesInEveryLanguage();
    void updateGlyphHasTwoStates();
};

class UpdateTest : public QObject {
    Q_OBJECT
private slots:
    void upToDateDriveGetsTheNoticeFirst();
    void confirmationOfStyleOneFlashesWithTheTrayOut();
    void lockedTrayWithADiscWarnsOnEveryPassUntilTheDiscIsOut();
    void openEmptyTrayIsOnlyPulledIn();
    void backgroundFormatThatNeverStopsGetsElevenCloseCommands();
    void successEndsAsEachStyleSays();
    void aSecondUpdateReusesTheImageSlots();
};

class UpdateSafetyTest : public QObject {
    Q_OBJECT
private slots:
    void machineIsKeptAwakeAndDrivesHeldFromBeforeTheFirstWriteUntilTheLastWorkerEnds();
    void mountedDriveIsRefusedBeforeAnyCommandInEveryLanguage();
    void lowBatteryAsksBeforeAnythingIsSent();
};

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    // Walks pages 1 to 4, answers Yes to the one confirmation, reads the RunOnce command, then
    // runs that command again and expects result page 6.
    void walksItsPagesUpdatesAndRegistersTheCheck();
    // Case-sensitive revision mismatch and index past the list fail on page 6; a fourth argument
    // keeps page 1; a non-numeric index escapes as an error.
    void theRegisteredCommandChecksTheDriveAfterTheRestart();
};
