#pragma once

// Widgets are touched on the main thread only. A worker hands work to the main
// thread through these calls; the main thread runs it from its event loop, or
// from a wait that drains the queue (Thread::WaitFor), so that a main thread
// waiting for a worker never deadlocks with that worker.

#include <functional>

namespace ui {

// True on the thread that runs the Qt application's event loop.
bool IsMainThread();

// Queues `task` for the main thread and returns at once. On the main thread
// the task is queued as well (it runs on the next pass of the event loop).
void PostToMainThread(std::function<void()> task);

// Runs `task` on the main thread and returns when it has run; an exception
// that the task throws is thrown again here. On the main thread, or when no
// application exists, the task runs at once.
void RunOnMainThread(const std::function<void()>& task);

// Runs the tasks queued so far. Main thread only; does nothing elsewhere.
void DrainMainThreadTasks();

} // namespace ui
