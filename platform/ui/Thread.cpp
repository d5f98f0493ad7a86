#include "platform/ui/Thread.h"

#include "platform/ui/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace ui {

Thread::Thread() = default;

Thread::~Thread() {
    if (Worker.joinable()) {
        if (Worker.get_id() == std::this_thread::get_id()) {
            Worker.detach();
        } else {
            Worker.join();
        }
    }
}

void Thread::Start() {
    if (Started.exchange(true)) {
        return;
    }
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
        try {
            RunOnMainThread([this] { OnTerminate(this); });
        } catch (...) {
            // The handler failed on the main thread, and that is where its
            // failure belongs, like any other handler's; thrown on here it
            // would end the process.
            PostToMainThread([failure = std::current_exception()] { std::rethrow_exception(failure); });
        }
    }
    if (FreeOnTerminate) {
        // The last touch of `this` on the worker: from here the main thread owns
        // the object, joins the finished thread and then frees it.
        PostToMainThread([this] {
            Worker.join();
            RunOver = true;
            delete this;
        });
        return;
    }
    RunOver = true;
}

void Thread::WaitFor() {
    if (!Started) {
        return;
    }
    while (!RunOver) {
        if (IsMainThread()) {
            DrainMainThreadTasks();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QThread::msleep(1);
    }
    if (Worker.joinable()) {
        Worker.join();
    }
}

void Thread::Synchronize(const std::function<void()>& task) {
    RunOnMainThread(task);
}

} // namespace ui
