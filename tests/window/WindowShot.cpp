// varnex-window-shot: the program entry of `varnex` for places without a
// screen and without a person - the demo on an offscreen platform and the
// end-to-end tests. It runs the same start-up on the machine that
// VARNEX_MACHINE names, reading the patch area linked into this executable
// (so a packaged copy of it reads its packaged area), with two differences:
// every message is printed as a JSON line and answered with its first button
// (Yes or OK), and once the window is shown it is saved as a PNG and the run
// ends.
//
//   varnex-window-shot OUTPUT.png
//
// Exit status: 0 window shown and saved; 3 start-up ended without the window;
// 2 bad use or the screenshot could not be written.

#include "app/VarnexMain.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace {

const char* KindName(ui::DialogKind kind) {
    switch (kind) {
    case ui::DialogKind::MessageDlg:
        return "MessageDlg";
    case ui::DialogKind::MessageBox:
        return "MessageBox";
    case ui::DialogKind::ExceptionBox:
        return "ExceptionBox";
    }
    return "";
}

const char* ButtonsName(ui::MsgDlgButtons buttons) {
    switch (buttons) {
    case ui::MsgDlgButtons::Ok:
        return "Ok";
    case ui::MsgDlgButtons::OkCancel:
        return "OkCancel";
    case ui::MsgDlgButtons::YesNo:
        return "YesNo";
    }
    return "";
}

class PrintingDialogService : public ui::DialogService {
public:
    ui::ModalResult Show(const ui::DialogRequest& request) override {
        nlohmann::ordered_json line;
        line["dialog"] = KindName(request.Kind);
        line["type"] = ui::MsgDlgCaption(request.Type).toStdString();
        line["buttons"] = ButtonsName(request.Buttons);
        line["caption"] = request.Caption.toStdString();
        line["text"] = request.Text.toStdString();
        std::cout << line.dump() << std::endl;
        return request.Buttons == ui::MsgDlgButtons::YesNo ? ui::ModalResult::Yes : ui::ModalResult::Ok;
    }
};

nlohmann::ordered_json Describe(const TVarnexMain& window, const QString& file) {
    nlohmann::ordered_json line;
    line["screenshot"] = file.toStdString();
    line["title"] = window.windowTitle().toStdString();
    nlohmann::json drives = nlohmann::json::array();
    for (int i = 0; i < window.cboDrives->count(); ++i) {
        drives.push_back(window.cboDrives->itemText(i).toStdString());
    }
    line["drives"] = drives;
    line["selected"] = window.cboDrives->currentIndex();
    line["verdict"] = window.lblUpdateMsg->text().toStdString();
    line["from"] = window.lblOldFW->isVisible() ? window.lblOldFW->text().toStdString() : "";
    line["to"] = window.lblNewFW->isVisible() ? window.lblNewFW->text().toStdString() : "";
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnex-window-shot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    ui::Application app(argc, argv);
    PrintingDialogService dialogs;
    ui::SetDialogService(&dialogs);
    int status = 3;
    try {
        app.SetTitle("Varnex");
        app.CreateForm(frmVarnex);
        // The first pass of the loop after the show has painted the window.
        QTimer::singleShot(0, [&] {
            if (frmVarnex == nullptr || !frmVarnex->isVisible()) {
                return;
            }
            status = frmVarnex->grab().save(output) ? 0 : 2;
            std::cout << Describe(*frmVarnex, output).dump() << std::endl;
            app.Terminate();
        });
        app.Run();
    } catch (const std::exception& failure) {
        app.ShowException(QString::fromLocal8Bit(failure.what()));
    }
    ui::SetDialogService(nullptr);
    return status;
}
