#include "platform/ui/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace ui {
namespace {

// The queue of work handed to the main thread. It belongs to the layer, not
// to the program: one per process, like the main thread's message queue.
struct TaskQueue {
    std::mutex Lock;
    std::deque<std::function<void()>> Tasks;
};

TaskQueue& Queue() {
    static TaskQueue queue;
    return queue;
}

void WakeMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) {
        QMetaObject::invokeMethod(
            app, [] { DrainMainThreadTasks(); }, Qt::QueuedConnection);
    }
}

} // namespace

bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void PostToMainThread(std::function<void()> task) {
    {
        std::lock_guard guard(Queue().Lock);
        Queue().Tasks.push_back(std::move(task));
    }
    WakeMainThread();
}

void RunOnMainThread(const std::function<void()>& task) {
    // Without an application there is no main thread loop to hand the task
    // to; waiting for one would wait forever.
    if (IsMainThread() || QCoreApplication::instance() == nullptr) {
        task();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    PostToMainThread([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(doneLock);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock wait(doneLock);
    doneSignal.wait(wait, [&] { return done; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DrainMainThreadTasks() {
    if (!IsMainThread()) {
        return;
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(Queue().Lock);
            if (Queue().Tasks.empty()) {
                return;
            }
            task = std::move(Queue().Tasks.front());
            Queue().Tasks.pop_front();
        }
        task();
    }
}

} // namespace ui
