#pragma once

#include "platform/ui/DialogService.h"

namespace ui {

// Shows requests as modal QMessageBoxes. A request made on a worker thread is
// shown on the main thread while the worker waits for the answer.
class QtDialogService : public DialogService {
public:
    ModalResult Show(const DialogRequest& request) override;
};

} // namespace ui
