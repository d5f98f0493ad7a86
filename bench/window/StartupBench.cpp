// Start-up to the window shown, on a simulated machine with 16 drives (the
// most the drive table holds): the scan, the eligibility pass, the list and
// the first show. Prints the real time of each run and the machine's virtual
// time, which is the waits that the drive protocol prescribes (they pass on
// the simulated clock and cost no real time). Goal: under 300 ms of real time.
// A second figure takes the whole process: varnex-window-shot (the program's
// entry with self-answering dialogs) started on the same machine, until it
// reports the shown window. A figure, not a test.
//
//   bench_window_startup [runs]

#include "app/PatchArea.h"
#include "app/VarnexMain.h"

#include "platform/ui/Application.h"
#include "platform/win32/ActiveMachine.h"
#include "platform/win32/Api.h"
#include "sim/Machine.h"
#include <QComboBox>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int DriveCount = 16;

sim::MachineConfig SixteenDrives() {
    sim::MachineConfig config;
    for (int i = 0; i < DriveCount; ++i) {
        sim::DriveConfig drive = sim::DefaultDrive();
        drive.Letter = static_cast<char>('D' + i);
        drive.Scsi.Port = static_cast<std::uint8_t>(1 + i / 2);
        drive.Scsi.Target = static_cast<std::uint8_t>(i % 2);
        if (i % 3 == 1) {
            drive.Vendor = "MURO";
            drive.Product = "DVDR MX-880A";
            drive.FirmwareRevision = "1.11";
        }
        config.Drives.push_back(drive);
    }
    return config;
}

// The shipped area with the start-up notice off, so that no dialog waits for
// a person.
std::vector<std::uint8_t> QuietArea() {
    std::vector<std::uint8_t> bytes(patch::LinkedArea().begin(), patch::LinkedArea().end());
    const patch::SwitchSlot& warning = patch::SlotOf(patch::Switch::Warning);
    bytes[warning.Offset + warning.Key.size() + 1] = '0';
    return bytes;
}

// Ends the run when the window is first shown.
class FirstShow : public QObject {
public:
    explicit FirstShow(ui::Application& app) : App(app) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            App.Terminate();
        }
        return false;
    }

private:
    ui::Application& App;
};

double VirtualSeconds() {
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The whole program on the machine, from the process start to the report of
// the shown window (which comes right after the window is saved as a PNG).
void WholeProcess(int runs) {
    const QString shot = QCoreApplication::applicationDirPath() + "/varnex-window-shot";
    std::vector<double> realMs;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        sim::Machine::Create(dir.path().toStdString(), SixteenDrives());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VARNEX_MACHINE", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(shot, {dir.path() + "/window.png"});
        bool shown = false;
        while (!shown && process.waitForReadyRead(30000)) {
            while (process.canReadLine()) {
                shown = shown || process.readLine().startsWith("{\"screenshot\"");
            }
        }
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        process.waitForFinished(30000);
        if (!shown) {
            std::printf("  whole process: %s did not show the window\n", qPrintable(shot));
            return;
        }
        realMs.push_back(ms);
    }
    std::sort(realMs.begin(), realMs.end());
    std::printf(
        "whole process (start, notice answered, window shown and saved): best %.1f ms, median %.1f ms, "
        "worst %.1f ms\n",
        realMs.front(), realMs[realMs.size() / 2], realMs.back());
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);
    const std::vector<std::uint8_t> area = QuietArea();

    std::vector<double> realMs;
    std::printf("start-up to window shown, %d simulated drives\n", DriveCount);
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        sim::Machine::Create(dir.path().toStdString(), SixteenDrives());
        win32::ActivateSimulatedMachine(dir.path().toStdString());

        const double virtualStart = VirtualSeconds();
        const auto realStart = std::chrono::steady_clock::now();
        ui::Application app(qtArgc, argv);
        FirstShow firstShow(app);
        TVarnexMain* form = nullptr;
        app.CreateForm(form, patch::AreaView(area.data(), patch::AreaSize));
        form->installEventFilter(&firstShow);
        app.Run();
        const auto realEnd = std::chrono::steady_clock::now();
        const double virtualEnd = VirtualSeconds();

        const double ms = std::chrono::duration<double, std::milli>(realEnd - realStart).count();
        realMs.push_back(ms);
        std::printf("  run %d: real %8.1f ms, prescribed waits (virtual) %8.1f ms, %d list entries%s\n",
                    run + 1, ms, (virtualEnd - virtualStart) * 1000.0, form->cboDrives->count(),
                    form->isVisible() ? "" : " (window NOT shown)");
    }
    std::sort(realMs.begin(), realMs.end());
    std::printf("in process, real time: best %.1f ms, median %.1f ms, worst %.1f ms (goal: under 300 ms)\n",
                realMs.front(), realMs[realMs.size() / 2], realMs.back());
    WholeProcess(runs);
    return 0;
}
