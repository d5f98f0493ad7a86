/*
 * Keeps one process-wide map from handle values to shared objects under one mutex. FindObject
 * returns a shared pointer that keeps the object alive after the lock is dropped, and RemoveObject
 * drops only the table's reference.
 */
#include "platform/win32/Objects.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace win32::detail {
namespace {

struct HandleTable {
    std::mutex Lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> Objects;
    // Handles are multiples of 4 from 0x100 up, never reused, so that a
    // stale handle fails instead of reaching a newer object.
    std::uintptr_t Next = 0x100;
};

// A function-local static, so the table is built on first use whatever the order of static
// initialisation.
HandleTable& Table() {
    static HandleTable table;
    return table;
}

} // namespace

HANDLE InsertObject(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.Lock);
    const std::uintptr_t value = table.Next;
    table.Next += 4;
    table.Objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.Lock);
    const auto it = table.Objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.Objects.end() ? nullptr : it->second;
}

bool RemoveObject(HANDLE handle) {
    // Declared before the lock so that it is destroyed after the lock is released. When this was
    // the last reference, the object's destructor runs outside the table's mutex.
    std::shared_ptr<KernelObject> removed;
    HandleTable& table = Table();
    std::lock_guard lock(table.Lock);
    const auto it = table.Objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.Objects.end()) {
        return false;
    }
    removed = std::move(it->second);
    table.Objects.erase(it);
    return true;
}

} // namespace win32::detail
