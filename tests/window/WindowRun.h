#pragma once

// Runs the program's entry sequence in the test process: an application
// object, the main window made from a test area as the main form, and the
// message loop, ended at once if the window got that far. Dialogs are
// answered by a recording service; `inspect` sees the window before the
// application (its owner) goes away.

#include "app/VarnexMain.h"
#include "platform/ui/Application.h"
#include "tests/ui/RecordingDialogService.h"
#include "tests/window/TestArea.h"

#include <QComboBox>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <vector>

namespace testing_window {

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    int Shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++Shows;
        }
        return false;
    }
};

struct WindowRun {
    std::vector<testing_ui::RecordedDialog> Dialogs;
    int Shows = 0;
    bool Terminated = false;
};

// Picks a list entry the way the user does: the selection handler runs.
inline void ChooseEntry(TVarnexMain& window, int entry) {
    window.cboDrives->setCurrentIndex(entry);
    emit window.cboDrives->activated(entry);
}

inline WindowRun RunWindow(const TestArea& area, const std::vector<ui::ModalResult>& answers = {},
                           const std::function<void(TVarnexMain&)>& inspect = {}) {
    int argc = 1;
    char name[] = "test_window";
    char* argv[] = {name, nullptr};
    ui::Application app(argc, argv);
    testing_ui::RecordingDialogService dialogs;
    for (ui::ModalResult answer : answers) {
        dialogs.Answer(answer);
    }
    ShowCounter counter;
    TVarnexMain* form = nullptr;
    app.CreateForm(form, area.View());
    form->installEventFilter(&counter);
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (inspect) {
            inspect(*form);
        }
        app.Terminate();
    });
    stopper.start(0);
    WindowRun run;
    app.Run();
    run.Terminated = app.Terminated();
    if (counter.Shows == 0 && inspect) {
        inspect(*form);
    }
    run.Dialogs = dialogs.Shown;
    run.Shows = counter.Shows;
    return run;
}

} // namespace testing_window
