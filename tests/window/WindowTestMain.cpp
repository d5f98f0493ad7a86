// Runs the window's Qt Test classes on the offscreen platform. The first
// argument, when it names a class, runs only that class; the remaining ones
// go to Qt Test.

#include "tests/window/WindowTests.h"

#include <QApplication>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    StartupTest startup;
    DriveListTest driveList;
    ProgressTest progress;
    LayoutTest layout;
    UpdateTest update;
    UpdateSafetyTest safety;
    WizardTest wizard;
    QObject* const all[] = {&startup, &driveList, &progress, &layout, &update, &safety, &wizard};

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
