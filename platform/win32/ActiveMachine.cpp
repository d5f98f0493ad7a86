/*
 * Holds the process's single active Backend. ActiveBackend reads an atomic pointer without
 * locking. Only on first use does it take the lock, check again, and build the machine: the host
 * system when VARNEX_MACHINE is unset or empty, otherwise the simulated machine in that directory.
 * ActivateBackend replaces the machine under the same lock.
 */
#include "platform/win32/ActiveMachine.h"

#include "platform/host/HostBackend.h"
#include "platform/win32/Security.h"
#include "platform/win32/SimBackend.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace win32 {
namespace {

struct ActiveState {
    std::mutex Lock;
    std::atomic<Backend*> Current{nullptr};
    // Owned keeps the machine alive, and Current is the lock-free view of the same object.
    std::unique_ptr<Backend> Owned;
};

ActiveState& State() {
    static ActiveState state;
    return state;
}

std::unique_ptr<Backend> FromEnvironment() {
    // The one place the program reads its environment.
    const char* directory = std::getenv("VARNEX_MACHINE");
    if (directory == nullptr || directory[0] == '\0') {
        return host::MakeHostBackend();
    }
    try {
        return MakeSimBackend(directory);
    } catch (const std::exception& e) {
        // The failure is rethrown as std::runtime_error, prefixed with the variable and the
        // directory it named, so the caller sees which setting failed.
        throw std::runtime_error(std::string("VARNEX_MACHINE=") + directory + ": " + e.what());
    }
}

} // namespace

Backend& ActiveBackend() {
    ActiveState& state = State();
    if (Backend* current = state.Current.load(std::memory_order_acquire)) {
        return *current;
    }
    std::lock_guard lock(state.Lock);
    // Another thread may have built the machine while this one waited for the lock, so the pointer
    // is checked again.
    if (Backend* current = state.Current.load(std::memory_order_acquire)) {
        return *current;
    }
    state.Owned = FromEnvironment();
    state.Current.store(state.Owned.get(), std::memory_order_release);
    return *state.Owned;
}

void ActivateBackend(std::unique_ptr<Backend> backend) {
    ActiveState& state = State();
    std::lock_guard lock(state.Lock);
    state.Current.store(backend.get(), std::memory_order_release);
    // The previous machine is destroyed here, when Owned takes the new one.
    state.Owned = std::move(backend);
    detail::ResetProcessToken();
}

void ActivateSimulatedMachine(const std::filesystem::path& directory) {
    ActivateBackend(MakeSimBackend(directory));
}

} // namespace win32
