#pragma once

// Runs an update in the test process the way a person does: the window on a
// simulated machine, Update pressed (or the automatic start), every message
// answered by a recording service and every modal form by a scripted button,
// until the program ends or the window is idle again. `inspect` sees the
// window before the application (its owner) goes away.

#include "app/VarnexMain.h"
#include "platform/ui/Application.h"
#include "tests/ui/RecordingDialogService.h"
#include "tests/window/TestArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testing_window {

struct ShownForm {
    std::string Name;
    std::string Caption;
};

struct UpdateRun {
    std::vector<testing_ui::RecordedDialog> Dialogs;
    std::vector<ShownForm> Forms;
    bool Terminated = false;
    bool TimedOut = false;
    int ExitCode = 0; // what the program entry would end the process with
};

struct UpdateScript {
    bool PressUpdate = true;              // false: the automatic start does it
    std::vector<std::string> FormButtons; // the button pressed on each modal form, in order
    std::vector<ui::ModalResult> Answers; // answers to the messages, in order
    std::function<void(const ui::DialogRequest&)> OnMessage;
    std::function<void(TVarnexMain&)> BeforeUpdate;
    std::function<void(TVarnexMain&)> Inspect;
};

inline UpdateRun RunUpdate(const TestArea& area, const UpdateScript& script) {
    int argc = 1;
    char name[] = "test_window";
    char* argv[] = {name, nullptr};
    ui::Application app(argc, argv);
    testing_ui::RecordingDialogService dialogs;
    for (ui::ModalResult answer : script.Answers) {
        dialogs.Answer(answer);
    }
    dialogs.OnShow = script.OnMessage;
    UpdateRun run;

    std::deque<std::string> buttons(script.FormButtons.begin(), script.FormButtons.end());
    const QDialog* answered = nullptr;
    QTimer forms;
    QObject::connect(&forms, &QTimer::timeout, [&] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (form == nullptr || form == answered || !form->isVisible()) {
            return;
        }
        answered = form;
        run.Forms.push_back({form->objectName().toStdString(), form->windowTitle().toStdString()});
        if (buttons.empty()) {
            form->reject();
            return;
        }
        auto* button = form->findChild<QAbstractButton*>(QString::fromStdString(buttons.front()));
        buttons.pop_front();
        if (button != nullptr) {
            button->click();
        } else {
            form->reject();
        }
    });
    forms.start(5);

    TVarnexMain* form = nullptr;
    app.CreateForm(form, area.View());
    bool inspected = false;
    auto inspectOnce = [&] {
        if (!inspected && script.Inspect) {
            inspected = true;
            script.Inspect(*form);
        }
    };
    // The window idle again with the program still running: the run ends
    // here, and the end is the harness's, not the program's.
    bool endedByHarness = false;
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (!form->UpdateInProgress() && !app.Terminated()) {
            idle.stop();
            inspectOnce();
            endedByHarness = true;
            app.Terminate();
        }
    });
    // Bound to the application: a run that ends before its loop turns (an
    // automatic start that is refused) leaves no call to a later run.
    QTimer::singleShot(0, &app, [&] {
        if (script.BeforeUpdate) {
            script.BeforeUpdate(*form);
        }
        if (script.PressUpdate) {
            form->cmdUpdate->click();
        }
        idle.start(5);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        run.TimedOut = true;
        endedByHarness = true;
        app.Terminate();
    });
    guard.start(120000);
    app.Run();
    run.Terminated = app.Terminated() && !endedByHarness;
    run.ExitCode = app.ExitCode();
    inspectOnce();
    run.Dialogs = dialogs.Shown;
    return run;
}

} // namespace testing_window
