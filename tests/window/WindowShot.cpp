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
//   varnex-window-shot --run
//
// With --run no picture is taken: the program runs until it ends by itself
// (an automatic update, or one a modal form or message ends). Every message
// is printed and answered as above, every modal form is printed with its
// texts and answered with Return (its default button), and when the loop
// has ended the window's list and status are printed.
//
// Exit status: 0 window shown and saved (with --run: the program ended,
// and the status the program itself would end with); 3
// start-up ended without the window; 2 bad use or the screenshot could not
// be written.

#include "app/VarnexMain.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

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

nlohmann::ordered_json DescribeForm(const QDialog& form) {
    nlohmann::ordered_json line;
    line["form"] = form.objectName().toStdString();
    line["caption"] = form.windowTitle().toStdString();
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->objectName().isEmpty() && !label->text().isEmpty()) {
            texts[label->objectName().toStdString()] = label->text().toStdString();
        }
    }
    for (const QPushButton* button : form.findChildren<QPushButton*>()) {
        texts[button->objectName().toStdString()] = button->text().toStdString();
    }
    line["texts"] = texts;
    return line;
}

// Answers each modal form once, as a person pressing Return would.
void AnswerModalForms() {
    static const QDialog* answered = nullptr;
    auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (form == nullptr || form == answered || !form->isVisible()) {
        return;
    }
    answered = form;
    std::cout << DescribeForm(*form).dump() << std::endl;
    QWidget* target = form->focusWidget() != nullptr ? form->focusWidget() : form;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
}

int RunToTheEnd(ui::Application& app) {
    QTimer forms;
    QObject::connect(&forms, &QTimer::timeout, [] { AnswerModalForms(); });
    forms.start(10);
    app.SetTitle("Varnex");
    app.CreateForm(frmVarnex);
    app.Run();
    if (frmVarnex != nullptr) {
        nlohmann::ordered_json end = Describe(*frmVarnex, QString());
        end["status"] = frmVarnex->lblMsg->text().toStdString();
        end["percent"] = frmVarnex->lblPercent->text().toStdString();
        end["update_done"] = frmVarnex->UpdateDone;
        std::cout << end.dump() << std::endl;
    }
    return app.ExitCode();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnex-window-shot OUTPUT.png | --run\n");
        return 2;
    }
    if (std::string(argv[1]) == "--run") {
        ui::Application app(argc, argv);
        PrintingDialogService dialogs;
        ui::SetDialogService(&dialogs);
        int status = 0;
        try {
            status = RunToTheEnd(app);
        } catch (const std::exception& failure) {
            app.ShowException(QString::fromLocal8Bit(failure.what()));
        }
        ui::SetDialogService(nullptr);
        return status;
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
