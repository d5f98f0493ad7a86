#pragma once

// The layer's handle table: every HANDLE it gives out (drive devices, events,
// tokens, modules) names an object here. A handle is looked up for each call
// and held by a shared pointer for the call's duration, so a CloseHandle on
// another thread cannot pull an object out from under a running command.

#include "platform/win32/Types.h"

#include <memory>

namespace win32::detail {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

HANDLE InsertObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindObject(HANDLE handle);
// Removes the handle; false when it named nothing.
bool RemoveObject(HANDLE handle);

template <class T> std::shared_ptr<T> FindObjectOf(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindObject(handle));
}

} // namespace win32::detail
