#pragma once

// TMainQK: the wizard edition's window. It takes the main window's place
// (the main window hides itself at its first paint and stays the one that
// does the work): it mirrors the drive list, the version labels and the
// progress bar, starts the main window's update, and after the restart that
// the update asks for it checks that the drive reports the expected
// revision.

#include <QWidget>

#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QFrame;
class TVarnexMain;

class TMainQK : public QWidget {
    Q_OBJECT

public:
    // Made by the main window (its owner); a top-level window of its own.
    explicit TMainQK(TVarnexMain* owner);
    ~TMainQK() override;

    QLabel* lblMessage = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblOldFW = nullptr;
    QLabel* lblNewFW = nullptr;
    QLabel* imgRedx = nullptr;
    QLabel* imgCheck = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnCancel = nullptr;
    QFrame* panLogo = nullptr;
    QLabel* imgLogo1 = nullptr;
    QLabel* imgLogo2 = nullptr;
    QLabel* imgLogo3 = nullptr;
    QComboBox* cboDrives = nullptr;
    QProgressBar* pbar = nullptr;
    QPlainTextEdit* memShowMsg = nullptr;
    QTimer* tmrT1 = nullptr;

    std::uint8_t Page = 0;

    void FormCreate(QObject* sender);
    void btnNextClick(QObject* sender);
    void btnBackClick(QObject* sender);
    void btnCancelClick(QObject* sender);
    void cboDrivesChange(QObject* sender);
    void tmrT1Timer(QObject* sender);

    void ShowWelcomePage();
    void ShowSelectPage();
    void RefreshSelectPage();
    void ShowProgressPage();
    void ShowCompletePage();
    void ShowVerifyPage();
    void ShowResultPage(int result);
    void WriteRunOnce();

    // The verification run's command line (/QKCHECK index version).
    std::int32_t VerifyDriveIndex = 0;
    std::string ExpectedVersion;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    // What every page sets: which controls show, which buttons are enabled,
    // the captions, and where the message sits with which text.
    struct PageLayout;
    void Apply(const PageLayout& layout);

    TVarnexMain* Main;
};
