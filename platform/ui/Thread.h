#pragma once

// The form library's worker thread. A Thread is always created suspended and
// runs Execute() once Start() is called. When Execute() returns, OnTerminate
// runs on the main thread while the worker waits for it; then, with
// FreeOnTerminate set, the main thread releases the object - only after the
// worker's thread has finished, so nothing of it runs on freed memory.
//
// Destroying an object whose run is not over waits for the run to end; an
// object derived from Thread whose Execute() uses its own members must not
// be destroyed while it runs (use FreeOnTerminate or WaitFor()).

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
    void RunOnTerminate();
    // Main thread: serves main-thread work until this worker's thread is done.
    void WaitServingMainThread();

    std::thread Worker;
    std::atomic<bool> Started{false};
    std::atomic<bool> TerminateRequested{false};
    std::atomic<bool> RunOver{false};
    // Set on the main thread when the object is destroyed before its run was
    // over: OnTerminate then no longer runs (the object is half gone).
    bool Destroying = false;
};

// Waits until every started worker's run is over and every worker with
// FreeOnTerminate has been freed, serving the main thread's queued work
// meanwhile (their OnTerminate among it). The application calls it when its
// message loop has ended, so that no worker is left waiting for a main thread
// that no longer listens, or running while the objects it uses are destroyed.
// Main thread only.
void WaitForWorkers();

// The number of workers started whose run is not over yet.
int RunningWorkerCount();

} // namespace ui
