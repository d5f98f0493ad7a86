// The program entry: the application titled "Varnex", the main window as its
// main form, the message loop. Whatever escapes is shown in the exception
// box. The exit status is 0 unless the window set another to say why an
// update was not started (ExitStatus.h). The options of CommandLine.h
// (--help, --version, --list, --history) run without any window.

#include "app/CommandRun.h"
#include "app/PatchArea.h"
#include "app/VarnexMain.h"
#include "platform/ui/Application.h"

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const CommandRequest request = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (request.Kind != CommandKind::Window) {
        return RunCommand(request, patch::LinkedArea());
    }
    ui::Application app(argc, argv);
    try {
        app.SetTitle("Varnex");
        app.CreateForm(frmVarnex);
        app.Run();
    } catch (const std::exception& failure) {
        app.ShowException(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        app.ShowException(QString());
    }
    return app.ExitCode();
}
