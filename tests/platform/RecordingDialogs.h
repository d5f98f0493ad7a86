#pragma once

// A dialog service that records every message box instead of showing it,
// installed for the lifetime of the object.

#include "platform/win32/DialogService.h"

#include <string>
#include <vector>

namespace testsupport {

struct ShownBox {
    std::string Text;
    std::string Caption;
    UINT Type = 0;
};

class RecordingDialogs final : public win32::DialogService {
public:
    RecordingDialogs() { Previous = win32::SetDialogService(this); }
    ~RecordingDialogs() override { win32::SetDialogService(Previous); }
    int ShowMessageBox(HWND, std::string_view text, std::string_view caption, UINT type) override {
        Shown.push_back({std::string(text), std::string(caption), type});
        return IDOK;
    }
    void ProcessMessages() override { ++Pumped; }

    std::vector<ShownBox> Shown;
    long Pumped = 0;

private:
    win32::DialogService* Previous = nullptr;
};

} // namespace testsupport
