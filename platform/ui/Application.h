#pragma once

// The application object of the form library: title, main form, message loop,
// a terminate request, processing of pending messages and the exception box.
//
// Unlike QApplication::quit(), Terminate() also works before the message loop
// runs: a constructor of the main form that refuses to start asks for the end,
// and Run() then returns without ever showing the window.
//
// While it exists, the application object also answers the system layer's
// message boxes and message pumping (Win32Bridge.h).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

class QApplication;

namespace ui {

class Application : public QObject {
    Q_OBJECT

public:
    // Uses the process's QApplication when there is one (a test's), else makes
    // one that turns an exception escaping an event handler into the end of
    // the message loop; Run() then throws it again to the program entry.
    Application(int& argc, char** argv);
    ~Application() override;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one application object of the process, or null.
    static Application* Current();

    void SetTitle(const QString& title);
    QString Title() const { return TitleText; }

    // Creates a form owned by the application and stores it in `variable`. The
    // first form created becomes the main form. The form's constructor may
    // already call Terminate(). `args` follow the owner in the constructor's
    // arguments.
    template <class TForm, class... Args> TForm* CreateForm(TForm*& variable, Args&&... args) {
        auto form = std::make_unique<TForm>(nullptr, std::forward<Args>(args)...);
        variable = form.get();
        Adopt(std::move(form));
        return variable;
    }

    QWidget* MainForm() const { return Main; }

    // Shows the main form and runs the message loop until Terminate() or the
    // main form is closed. Returns at once when the end was requested before.
    // Throws again an exception that escaped an event handler, in the loop or
    // before it.
    void Run();

    // Asks for the end of the application: from inside the loop the loop ends;
    // before the loop Run() will not start it.
    void Terminate();
    bool Terminated() const { return TerminateRequested; }

    // The status the program entry ends the process with (0 unless set).
    void SetExitCode(int code) { Code = code; }
    int ExitCode() const { return Code; }

    bool Running() const { return LoopRunning; }

    // Handles the messages that are pending for the calling thread.
    void ProcessMessages();

    // The exception box, through the dialog service.
    void ShowException(const QString& message);

    // The command line the application was made with: the program's path
    // first, then its parameters, as given.
    const QStringList& Parameters() const { return CommandLine; }

    // The forms made by CreateForm, in creation order (for tests and the wizard).
    const std::vector<std::unique_ptr<QWidget>>& Forms() const { return OwnedForms; }

    // An exception that escaped an event handler: the loop ends and Run()
    // throws it again. The guarded QApplication calls it; so does a handler
    // whose work the toolkit's own code must not be unwound through.
    void CaptureEscaped(std::exception_ptr failure);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Adopt(std::unique_ptr<QWidget> form);
    void DestroyForms();

    std::unique_ptr<QApplication> OwnQtApplication;
    std::vector<std::unique_ptr<QWidget>> OwnedForms;
    QWidget* Main = nullptr;
    QString TitleText;
    QStringList CommandLine;
    bool TerminateRequested = false;
    bool LoopRunning = false;
    int Code = 0;
    std::exception_ptr Escaped;
};

} // namespace ui
