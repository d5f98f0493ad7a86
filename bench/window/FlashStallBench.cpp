// How responsive the window stays while workers flash: four simulated drives
// take the shipped 1 MiB image at once (automatic mode, nothing asked), and
// the longest time the main thread went without processing an event is
// printed, with the real time of the whole update. Goal: no stall over
// 50 ms. A figure, not a test.
//
//   bench_window_flash_stall [runs]

#include "app/PatchArea.h"
#include "app/VarnexMain.h"
#include "platform/ui/Application.h"
#include "platform/win32/ActiveMachine.h"
#include "sim/Machine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int DriveCount = 4;

sim::MachineConfig FourDrives() {
    sim::MachineConfig config;
    for (int i = 0; i < DriveCount; ++i) {
        sim::DriveConfig drive = sim::DefaultDrive();
        drive.Letter = static_cast<char>('D' + i);
        drive.Scsi.Port = static_cast<std::uint8_t>(1 + i / 2);
        drive.Scsi.Target = static_cast<std::uint8_t>(i % 2);
        config.Drives.push_back(drive);
    }
    return config;
}

// The shipped area in automatic mode: no notice, no question, and the window
// stays open after the update so that the run ends on our signal.
std::vector<std::uint8_t> AutomaticArea() {
    std::vector<std::uint8_t> bytes(patch::LinkedArea().begin(), patch::LinkedArea().end());
    auto set = [&](patch::Switch id, char value) {
        const patch::SwitchSlot& slot = patch::SlotOf(id);
        bytes[slot.Offset + slot.Key.size() + 1] = static_cast<std::uint8_t>(value);
    };
    set(patch::Switch::Warning, '0');
    set(patch::Switch::AutoMode, '1');
    set(patch::Switch::VisualStyle, '3');
    set(patch::Switch::CloseAp, '0');
    set(patch::Switch::Reboot, '0');
    return bytes;
}

// Measures the gaps between events the main thread processes.
class StallMeter : public QObject {
public:
    StallMeter() { Clock.start(); }
    qint64 LongestNs = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        const qint64 now = Clock.nsecsElapsed();
        LongestNs = std::max(LongestNs, now - Last);
        Last = now;
        return false;
    }

private:
    QElapsedTimer Clock;
    qint64 Last = 0;
};

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);
    const std::vector<std::uint8_t> area = AutomaticArea();

    std::printf("main-thread stalls while %d workers flash 1 MiB images on the simulated machine\n",
                DriveCount);
    std::vector<double> stalls;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        sim::Machine::Create(dir.path().toStdString(), FourDrives());
        win32::ActivateSimulatedMachine(dir.path().toStdString());

        ui::Application app(qtArgc, argv);
        TVarnexMain* form = nullptr;
        app.CreateForm(form, patch::AreaView(area.data(), patch::AreaSize));
        // Something for the loop to do every 10 ms, as a repainting window
        // has; a stall shows as a long gap between two of them.
        QTimer heartbeat;
        heartbeat.start(10);
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (!form->UpdateInProgress()) {
                app.Terminate();
            }
        });
        done.start(10);
        StallMeter meter;
        QElapsedTimer whole;
        whole.start();
        qt.installEventFilter(&meter);
        app.Run();
        qt.removeEventFilter(&meter);
        const double stallMs = static_cast<double>(meter.LongestNs) / 1e6;
        stalls.push_back(stallMs);
        std::printf("  run %d: whole update %.0f ms real, longest main-thread stall %.1f ms, UpdateDone %d\n",
                    run + 1, static_cast<double>(whole.nsecsElapsed()) / 1e6, stallMs, form->UpdateDone);
    }
    std::sort(stalls.begin(), stalls.end());
    std::printf("longest stall: best %.1f ms, median %.1f ms, worst %.1f ms (goal: under 50 ms)\n",
                stalls.front(), stalls[stalls.size() / 2], stalls.back());
    return 0;
}
