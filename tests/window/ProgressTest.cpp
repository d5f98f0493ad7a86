// The progress display: the timer of the pass-through route and the two
// callbacks that the direct-port flash calls from its worker thread.

#include "tests/window/SimulatedMachine.h"
#include "tests/window/WindowRun.h"
#include "tests/window/WindowTests.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <thread>

using namespace testing_window;
using patch::Switch;

void ProgressTest::timerAdvancesTheBarAndTheDots() {
    SimulatedMachine machine(MachineWith({ShippedDrive('E', 1, 0)}));
    for (int language : {0, 2}) {
        TestArea area;
        area.Switch(Switch::Warning, 0).Switch(Switch::Language, language);
        RunWindow(area, {}, [language](TVarnexMain& window) {
            QCOMPARE(window.tmr->interval(), 100);
            QVERIFY(!window.tmr->isActive());
            // As the update procedure sets it up: 0..360, step 1.
            window.pbar->setRange(0, 360);
            window.pbar->setValue(36);
            window.tmrTimer(window.tmr);
            QCOMPARE(window.pbar->value(), 37);
            QCOMPARE(window.lblPercent->text(), QString("10 %"));
            const QString prefix = language == 0 ? "Programming " : "ファームウェアのアップデートが実行中";
            QCOMPARE(window.lblMsg->text(), prefix + ".......");
            window.pbar->setValue(359);
            window.tmrTimer(window.tmr);
            QCOMPARE(window.lblPercent->text(), QString("100 %"));
            QCOMPARE(window.lblMsg->text(), prefix + QString(360 % 10, '.'));
            // Full: the final text, and the bar stays where it is.
            window.tmrTimer(window.tmr);
            QCOMPARE(window.pbar->value(), 360);
            QCOMPARE(window.lblMsg->text(), language == 0
                                                ? QString("Programming ..........")
                                                : QString("ファームウェアのアップデートが実行中 .........."));
            // The real timer drives the same handler.
            window.pbar->setValue(0);
            window.tmr->start();
            QTRY_VERIFY_WITH_TIMEOUT(window.pbar->value() >= 2, 5000);
            window.tmr->stop();
        });
    }
}

void ProgressTest::callbacksApplyOnTheMainThread() {
    SimulatedMachine machine(MachineWith({ShippedDrive('E', 1, 0)}));
    TestArea area;
    area.Switch(Switch::Warning, 0);
    RunWindow(area, {}, [](TVarnexMain& window) {
        QCOMPARE(CallbackForm, &window);
        ProgressCallback(50);
        QCOMPARE(window.pbar->maximum(), 100);
        QCOMPARE(window.pbar->value(), 50);
        QCOMPARE(window.lblPercent->text(), QString("50 %"));
        MessageCallback("Erasing");
        QCOMPARE(window.lblMsg->text(), QString("Erasing"));

        // From a worker: nothing changes until the main thread gets to it, and
        // the text is taken before the worker reuses its buffer.
        std::thread worker([] {
            ProgressCallback(75);
            char text[32] = "Programming block 3";
            MessageCallback(text);
            std::strcpy(text, "overwritten");
            ProgressCallback(250); // out of range: the bar stops at its maximum
        });
        worker.join();
        QCOMPARE(window.lblPercent->text(), QString("50 %"));
        QTRY_COMPARE(window.lblMsg->text(), QString("Programming block 3"));
        QTRY_COMPARE(window.lblPercent->text(), QString("100 %"));
        QCOMPARE(window.pbar->value(), 100);
    });
    // A callback that arrives after the window is gone touches nothing.
    QCOMPARE(CallbackForm, nullptr);
    std::thread late([] { MessageCallback("late"); });
    late.join();
    QCoreApplication::processEvents();
}
