// Runs the dialogs' Qt Test classes on the offscreen platform. The first
// argument, when it names a class, runs only that class; the remaining ones
// go to Qt Test.
//
// A simulated machine is the active one for the whole run, before anything
// else: a restart button that a test presses must never reach this computer.
// The restart tests make fresh machines of their own.

#include "tests/forms/FormTests.h"
#include "tests/window/SimulatedMachine.h"

#include <QApplication>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const testing_window::SimulatedMachine machine(testing_window::MachineWith({}));
    QApplication app(argc, argv);
    UpdateCfmTest updateCfm;
    ShowMsgTest showMsg;
    RebootTest reboot;
    RebootORVOTest rebootOrvo;
    QObject* const all[] = {&updateCfm, &showMsg, &reboot, &rebootOrvo};

    std::vector<char*> args(argv, argv + argc);
    const char* only = nullptr;
    if (args.size() > 1 && args[1][0] != '-') {
        only = args[1];
        args.erase(args.begin() + 1);
    }
    int failures = 0;
    for (QObject* test : all) {
        if (only == nullptr || std::strcmp(only, test->metaObject()->className()) == 0) {
            failures += QTest::qExec(test, static_cast<int>(args.size()), args.data());
        }
    }
    return failures == 0 ? 0 : 1;
}
