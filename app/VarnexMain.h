#pragma once

// TVarnexMain: the utility's window. It lists the optical drives, tells for
// the selected one whether it may be updated and from which revision to
// which, and shows the progress of an update. Its constructor is the start-up
// sequence: it either leaves a window ready to be shown, or shows one message
// and asks the application to end before the window is ever shown.

#include "app/DigestLayout.h"
#include "app/PatchLayout.h"
#include "app/ThreadParameter.h"
#include "app/UpdateJournal.h"
#include "app/UpdateSafety.h"
#include "drive/DriveRecord.h"
#include "drive/OSInfo.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class AtapiDevice;
class TMainQK;
class ZrzDriver;

class TVarnexMain : public QWidget {
    Q_OBJECT

public:
    // The window of this executable's own patch area.
    explicit TVarnexMain(QWidget* owner);
    // The window of the given area (a packaged copy's, or a test's), with no
    // image digests recorded ...
    TVarnexMain(QWidget* owner, patch::AreaView area);
    // ... or with the digests of the given section.
    TVarnexMain(QWidget* owner, patch::AreaView area, patch::DigestView digests);
    ~TVarnexMain() override;

    TVarnexMain(const TVarnexMain&) = delete;
    TVarnexMain& operator=(const TVarnexMain&) = delete;

    // Controls.
    QLabel* Label1 = nullptr;
    QComboBox* cboDrives = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdClose = nullptr;
    QLabel* lblUpdateMsg = nullptr;
    QLabel* lblOldFW = nullptr;
    QLabel* lblTo = nullptr;
    QLabel* lblNewFW = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* lblMsg = nullptr;
    QProgressBar* pbar = nullptr;
    QLabel* lblPercent = nullptr;
    QTimer* tmr = nullptr;

    // Update bookkeeping (used by the update procedure and its completion).
    std::int32_t RunningWorkers = 0;
    std::int32_t DrivesToFlash = 0;
    std::uint8_t FlashSucceeded = 0;
    std::uint8_t UpdateDone = 0;
    // [0]: the drive access object of the pass-through route, made at start;
    // [1..16]: the per-drive objects of one update.
    AtapiDevice* Devices[17] = {};
    std::uint8_t* ImageCopies[16] = {};
    OSInfo OsInfo;
    // The drive list's lines, each followed by a line feed.
    std::string DetectedDrivesText;
    // For each list entry, the drive record index it stands for.
    std::int32_t ComboToDrive[16] = {};
    // The direct-port route object (USE_ZRZFLASH); null on the pass-through
    // route.
    ZrzDriver* Zrz = nullptr;
    // The wizard edition's window (VISUAL_STYLE 2), made at the first paint.
    QPointer<TMainQK> Wizard;

    void Localize(std::int32_t language);
    void FillDriveList();
    void CheckEligibility();
    void cboDrivesChange(QObject* sender);
    void FormShow(QObject* sender);
    void FormPaint(QObject* sender);
    void tmrTimer(QObject* sender);
    void cmdCloseClick(QObject* sender);
    void cmdUpdateClick(QObject* sender);
    void FlashCompleted(QObject* sender);
    void FormDestroy(QObject* sender);

    // What the progress and message callbacks show, on the main thread.
    void ShowProgress(int percent);
    void ShowStatusText(const QString& text);

    // The area this window reads its texts, switches and table from.
    patch::AreaView Area() const { return PatchView; }
    // False until start-up has run through; the caption's close box is then
    // disabled and only the Close button ends the program.
    bool CloseBoxEnabled() const { return CloseBoxOn; }
    // True from the start of an update until its completion has run (or the
    // update started no worker): the update cannot be started again and the
    // window cannot be closed meanwhile.
    bool UpdateInProgress() const { return UpdateActive; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void RunStartup();
    bool CreateAccessObject();
    bool CheckAccess();
    int CountEligibleDrives() const;
    bool ConfirmStartupNotice();
    void DisableCloseBox();
    void RequestEnd();
    // The drives of the route's access object: those the list shows, and the
    // record behind a list entry's value.
    int ListedDriveCount() const;
    DriveRecord* ListedDriveRecord(int i);
    DriveRecord* RecordOf(std::int32_t drive);

    // The update procedure's steps (UpdateProcedure.cpp).
    bool ChooseDrives();
    bool ConfirmUpToDateDrive(const DriveRecord& record);
    int ImageIndexOf(int position);
    void PrepareImageCopy(int position, int imageIndex);
    _STRUCT_THREAD_PARAMETER BuildParameter(int position, int imageIndex) const;
    bool PrepareDrive(AtapiDevice& device);
    bool ConfirmUpdate(AtapiDevice& device);
    void CheckDiscAndTray(AtapiDevice& device);
    void QuietDrive(AtapiDevice& device);
    void PrepareWindowForTransfer();
    void ShowStatusAndPump(const char* text);

    // The image check and the history of an update (UpdateHistory.cpp).
    bool ImagesOfUpdateIntact();
    void RefuseDamagedImage(int imageIndex);
    void JournalDrive(int position, int imageIndex);
    void JournalOutcomes();
    void WriteHistory();

    // The completion's steps (FlashCompleted.cpp).
    bool CollectOutcomes();
    void RereadDrives();
    void ShowFailure();
    void ShowSuccess();
    void RestartOrStay();
    void ResetProgressDisplay();
    void WaitForRunningWorkers();

    // The checks before an update sends anything (UpdateSafety.cpp): false
    // when the update must not start, and the end has been asked for.
    bool CheckUpdateSafety();
    std::vector<const DriveRecord*> DrivesOfThisUpdate();

    patch::AreaView PatchView;
    patch::DigestView DigestsView;
    // The drives of the update in progress, for the history, and the digest
    // of each image (by image index) as restored for it.
    std::vector<UpdateJournalEntry> Journal;
    std::string ImageDigestHex[patch::MaxImages];
    bool CloseBoxOn = true;
    bool UpdateActive = false;
    bool AutoModeStarted = false;
    bool WizardRequested = false;
    // Set while the window is being destroyed: a worker that ends then only
    // counts itself off, the window shows nothing more.
    bool Destroying = false;
    // The machine kept awake and the drives held while an update runs.
    UpdateSafety Safety;
};

// The form variable of the main window, set when the application creates it.
extern TVarnexMain* frmVarnex;
// The window that the flash procedures' plain-function callbacks reach; set
// at the start of the window's constructor.
extern TVarnexMain* CallbackForm;

// Callbacks of the direct-port flash procedure, which calls them on its worker
// thread: the window applies them on the main thread.
void ProgressCallback(int percent);
void MessageCallback(const char* text);
