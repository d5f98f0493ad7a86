// The program entry: the application titled "Varnex", the main window as its
// main form, the message loop. Whatever escapes is shown in the exception
// box, and the program always returns 0.

#include "app/VarnexMain.h"
#include "platform/ui/Application.h"

#include <exception>

int main(int argc, char** argv) {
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
    return 0;
}
