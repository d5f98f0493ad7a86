/*
 * Routes message boxes and message pumping through one process-wide service held in an atomic
 * pointer. When none is installed, a console service is used that prints "caption: text" to stderr
 * and answers IDOK. Each call reads the pointer afresh, so a service swapped in later takes effect
 * at once.
 */
#include "platform/win32/DialogService.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace win32 {
namespace {

class ConsoleDialogService final : public DialogService {
public:
    int ShowMessageBox(HWND, std::string_view text, std::string_view caption, UINT) override {
        const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
        std::fputs(line.c_str(), stderr);
        return IDOK;
    }
    void ProcessMessages() override {}
};

ConsoleDialogService DefaultService;
std::atomic<DialogService*> Installed{nullptr};

} // namespace

DialogService* SetDialogService(DialogService* service) {
    DialogService* previous = Installed.exchange(service);
    return previous != nullptr ? previous : &DefaultService;
}

DialogService& ActiveDialogService() {
    DialogService* service = Installed.load();
    return service != nullptr ? *service : DefaultService;
}

void ProcessPendingMessages() {
    ActiveDialogService().ProcessMessages();
}

} // namespace win32

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A null text becomes empty and a null caption becomes "Error" before the service sees them.
    return win32::ActiveDialogService().ShowMessageBox(owner, text != nullptr ? text : "",
                                                       caption != nullptr ? caption : "Error", type);
}
