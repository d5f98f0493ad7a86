#pragma once

// The form library's worker thread. A Thread is always created suspended and
// runs Execute() once Start() is called. When Execute() returns, OnTerminate
// runs on the main thread while the worker waits for it; then, with
// FreeOnTerminate set, the main thread releases the object - only after the
// worker's thread has finished, so nothing of it runs on freed memory.

#include <atomic>
#include <functional>
#include <thread>

namespace ui {

class Thread {
public:
    Thread();
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the worker; a second call does nothing.
    void Start();

    // Runs on the main thread after Execute() has returned. Set before Start().
    // An exception it throws stays on the main thread, like a failed event
    // handler's; the worker still ends and is freed.
    std::function<void(Thread*)> OnTerminate;
    // Set before Start(): the object deletes itself when its run is over.
    bool FreeOnTerminate = false;

    // Asks Execute() to stop; Execute() polls Terminated().
    void Terminate() { TerminateRequested = true; }
    bool Terminated() const { return TerminateRequested; }

    // True once Execute() and OnTerminate have both run.
    bool Finished() const { return RunOver; }

    // Waits until the run is over, running main-thread work meanwhile when
    // called on the main thread (OnTerminate among it). Not for an object with
    // FreeOnTerminate, which may be gone by then.
    void WaitFor();

protected:
    virtual void Execute() = 0;

    // Runs `task` on the main thread while this worker waits.
    static void Synchronize(const std::function<void()>& task);

private:
    void Body();

    std::thread Worker;
    std::atomic<bool> Started{false};
    std::atomic<bool> TerminateRequested{false};
    std::atomic<bool> RunOver{false};
};

} // namespace ui
