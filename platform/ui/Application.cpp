#include "platform/ui/Application.h"

#include "platform/ui/DialogService.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Thread.h"
#include "platform/ui/Win32Bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace ui {
namespace {

Application* CurrentApplication = nullptr;

// Qt does not let an exception pass through its event loop. This application
// catches one at the edge of each event, ends the loop, and hands it to the
// application object, which throws it again when Run() returns.
class GuardedQtApplication : public QApplication {
public:
    GuardedQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application* app = Application::Current()) {
                app->CaptureEscaped(std::current_exception());
            }
            return false;
        }
    }
};

} // namespace

Application::Application(int& argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        CommandLine.push_back(QString::fromLocal8Bit(argv[i]));
    }
    if (QApplication::instance() == nullptr) {
        OwnQtApplication = std::make_unique<GuardedQtApplication>(argc, argv);
    }
    CurrentApplication = this;
    InstallWin32Bridge();
    QCoreApplication::instance()->installEventFilter(this);
}

Application::~Application() {
    // No worker may outlive the forms whose objects it uses, nor wait for a
    // main thread that is gone.
    WaitForWorkers();
    DestroyForms();
    if (CurrentApplication == this) {
        RemoveWin32Bridge();
        CurrentApplication = nullptr;
    }
}

Application* Application::Current() {
    return CurrentApplication;
}

void Application::SetTitle(const QString& title) {
    // Kept here, not as Qt's display name, which Qt would append to every
    // window caption: captions are exactly what each form says.
    TitleText = title;
    QCoreApplication::setApplicationName(title);
}

void Application::Adopt(std::unique_ptr<QWidget> form) {
    if (Main == nullptr) {
        Main = form.get();
        Main->installEventFilter(this);
    }
    OwnedForms.push_back(std::move(form));
}

void Application::DestroyForms() {
    // Later forms may refer to earlier ones (the main form owns the drive
    // objects that a dialog shows), so they go first.
    while (!OwnedForms.empty()) {
        OwnedForms.pop_back();
    }
    Main = nullptr;
}

void Application::Run() {
    if (!TerminateRequested && Main != nullptr) {
        Main->show();
    }
    // A show handler may already have ended the run.
    if (!TerminateRequested) {
        LoopRunning = true;
        QApplication::exec();
        LoopRunning = false;
    }
    // A completion that ended the loop may leave workers that still wait for
    // the main thread to run their end handlers and to free them.
    WaitForWorkers();
    // An exception may also have escaped a handler before the loop ran (while
    // the main form's constructor processed pending messages); it ended the
    // run just the same and still goes to the program entry.
    if (Escaped) {
        std::exception_ptr failure = std::exchange(Escaped, nullptr);
        std::rethrow_exception(failure);
    }
}

void Application::Terminate() {
    if (!IsMainThread()) {
        PostToMainThread([this] { Terminate(); });
        return;
    }
    TerminateRequested = true;
    if (LoopRunning) {
        QCoreApplication::exit(0);
    }
}

void Application::ProcessMessages() {
    QCoreApplication::processEvents();
    DrainMainThreadTasks();
}

void Application::ShowException(const QString& message) {
    DialogRequest request;
    request.Kind = DialogKind::ExceptionBox;
    request.Text = message;
    request.Caption = TitleText;
    request.Type = MsgDlgType::Error;
    request.Buttons = MsgDlgButtons::Ok;
    CurrentDialogService().Show(request);
}

void Application::CaptureEscaped(std::exception_ptr failure) {
    if (!Escaped) {
        Escaped = failure;
    }
    TerminateRequested = true;
    QCoreApplication::exit(0);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // On the forms' home platform a focused button is pressed with Return as
    // well as Space. Qt's dialogs do that already; plain windows do not.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button->isEnabled() &&
            qobject_cast<QDialog*>(button->window()) == nullptr) {
            button->animateClick();
            return true;
        }
    }
    // Closing the main form ends the application, once the form has accepted
    // the close and is gone from the screen.
    if (watched == Main && event->type() == QEvent::Close) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Main != nullptr && !Main->isVisible()) {
                    Terminate();
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
