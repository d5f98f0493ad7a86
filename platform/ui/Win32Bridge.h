#pragma once

// The system layer below the user interface (drive code, the high-resolution
// timer's pumping wait) shows plain message boxes and asks for pending
// messages to be processed through win32::DialogService. The application
// object installs this bridge so that those requests reach the same dialog
// service as every other message, and Qt's event processing.

namespace ui {

// Installs the bridge; returns false when this build has no system layer.
bool InstallWin32Bridge();
// Puts back whatever the system layer had before InstallWin32Bridge.
void RemoveWin32Bridge();

} // namespace ui
