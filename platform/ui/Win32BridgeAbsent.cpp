#include "platform/ui/Win32Bridge.h"

// A build without the system layer has nothing to bridge.
namespace ui {

bool InstallWin32Bridge() {
    return false;
}
void RemoveWin32Bridge() {}

} // namespace ui
