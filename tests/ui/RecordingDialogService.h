#pragma once

// A dialog service for tests: it records every message the program shows,
// with the thread it was asked on, and answers from a script. Without a
// scripted answer it presses the first button (OK or Yes).

#include "platform/ui/DialogService.h"

#include <QThread>

#include <deque>
#include <functional>
#include <vector>

namespace testing_ui {

struct RecordedDialog {
    ui::DialogRequest Request;
    QThread* AskedOn = nullptr;
};

class RecordingDialogService : public ui::DialogService {
public:
    RecordingDialogService() { Previous = ui::SetDialogService(this); }
    ~RecordingDialogService() override { ui::SetDialogService(Previous); }

    void Answer(ui::ModalResult result) { Answers.push_back(result); }

    ui::ModalResult Show(const ui::DialogRequest& request) override {
        Shown.push_back({request, QThread::currentThread()});
        if (OnShow) {
            OnShow(request);
        }
        if (!Answers.empty()) {
            ui::ModalResult next = Answers.front();
            Answers.pop_front();
            return next;
        }
        return request.Buttons == ui::MsgDlgButtons::YesNo ? ui::ModalResult::Yes : ui::ModalResult::Ok;
    }

    std::vector<RecordedDialog> Shown;
    // What the person at the machine does while a message is up.
    std::function<void(const ui::DialogRequest&)> OnShow;

private:
    std::deque<ui::ModalResult> Answers;
    ui::DialogService* Previous = nullptr;
};

} // namespace testing_ui
