#include "platform/ui/Thread.h"

#include "platform/ui/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace ui {
namespace {

// Workers started whose run is not over. Counted here, in the layer, so the
// application's end can wait for all of them whoever made them.
std::atomic<int> LiveWorkers{0};

void ServeMainThreadOnce() {
    DrainMainThreadTasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

Thread::Thread() = default;

Thread::~Thread() {
    if (!Worker.joinable()) {
        return;
    }
    if (Worker.get_id() == std::this_thread::get_id()) {
        Worker.detach();
        return;
    }
    if (!RunOver && IsMainThread()) {
        // The worker may be waiting for the main thread to run its
        // OnTerminate: serve it (without the handler) instead of joining
        // a thread that cannot end.
        Destroying = true;
        WaitServingMainThread();
    }
    Worker.join();
}

void Thread::Start() {
    if (Started.exchange(true)) {
        return;
    }
    ++LiveWorkers;
    Worker = std::thread([this] { Body(); });
}

void Thread::Body() {
    try {
        Execute();
    } catch (...) {
        // An exception may not end the process from a worker; the outcome of a
        // worker is what it leaves in its objects, and OnTerminate still runs.
    }
    if (OnTerminate) {
        RunOnTerminate();
    }
    if (FreeOnTerminate) {
        // The last touch of `this` on the worker: from here the main thread owns
        // the object, joins the finished thread and then frees it.
        PostToMainThread([this] {
            Worker.join();
            RunOver = true;
            delete this;
            --LiveWorkers;
        });
        return;
    }
    RunOver = true;
    --LiveWorkers;
}

void Thread::RunOnTerminate() {
    try {
        RunOnMainThread([this] {
            if (!Destroying) {
                OnTerminate(this);
            }
        });
    } catch (...) {
        // The handler failed on the main thread, and that is where its
        // failure belongs, like any other handler's; thrown on here it
        // would end the process.
        PostToMainThread([failure = std::current_exception()] { std::rethrow_exception(failure); });
    }
}

void Thread::WaitServingMainThread() {
    while (!RunOver) {
        ServeMainThreadOnce();
        QThread::msleep(1);
    }
}

void Thread::WaitFor() {
    if (!Started) {
        return;
    }
    if (IsMainThread()) {
        WaitServingMainThread();
    } else {
        while (!RunOver) {
            QThread::msleep(1);
        }
    }
    if (Worker.joinable()) {
        Worker.join();
    }
}

void Thread::Synchronize(const std::function<void()>& task) {
    RunOnMainThread(task);
}

void WaitForWorkers() {
    if (!IsMainThread()) {
        return;
    }
    while (LiveWorkers.load() > 0) {
        ServeMainThreadOnce();
        QThread::msleep(1);
    }
    // What the last workers queued after their count went to zero.
    DrainMainThreadTasks();
}

int RunningWorkerCount() {
    return LiveWorkers.load();
}

} // namespace ui
