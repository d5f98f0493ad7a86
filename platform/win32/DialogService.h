#pragma once

// The two places where code below the user interface reaches the user
// interface: the plain system message box (MessageBoxA) and "let the
// application process its pending messages" (HiTimer::WaitPumping). The
// drive and driver code may not link the widget toolkit, so both go through
// this one replaceable service. The user interface installs its own at
// start; tests install one that records what was shown.
//
// Without an installed service, a message box is printed to stderr and
// answered IDOK, and processing messages does nothing.

#include "platform/win32/Types.h"

#include <string_view>

namespace win32 {

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows a modal box; returns the IDOK/IDCANCEL/IDYES/IDNO of the button.
    virtual int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) = 0;
    // Handles the calling thread's pending window messages, then returns.
    virtual void ProcessMessages() = 0;
};

// Installs `service` for the whole process (not owned; it must outlive its
// use). nullptr puts the default back. Returns the service that was active.
DialogService* SetDialogService(DialogService* service);

DialogService& ActiveDialogService();

// Lets the application process the calling thread's pending messages.
void ProcessPendingMessages();

} // namespace win32
