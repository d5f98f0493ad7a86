/*
 * Tests the life cycle of ui::Thread. A ProbeThread records in a shared Observations where and
 * when its Synchronize call, its OnTerminate handler and its destructor run. A thread_local
 * sentinel marks the moment the worker's system thread really ends. Each test serves the worker
 * from the main thread by pumping messages, by calling WaitFor, Run or WaitForWorkers, or by
 * deleting it. It then checks that OnTerminate ran once, on the main thread, after Execute, while
 * the worker still waited. With FreeOnTerminate, it checks that the worker was deleted on the main
 * thread after its thread ended.
 */
#include "platform/ui/Thread.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Set by a thread-local object of the worker when its thread really ends.
std::atomic<bool> WorkerThreadExited{false};

struct ExitSentinel {
    // Being thread_local, this runs only as the worker's own thread exits.
    ~ExitSentinel() { WorkerThreadExited = true; }
};

// What each worker observed, shared with the test.
struct Observations {
    // The atomics are polled across threads or by the pumping loops. The plain flags are written
    // in callbacks the tests expect to run on the main thread.
    std::atomic<bool> ExecuteReturned{false};
    std::atomic<bool> WorkerResumedAfterOnTerminate{false};
    bool OnTerminateOnMainThread = false;
    bool ExecuteDoneBeforeOnTerminate = false;
    bool WorkerStillWaitingDuringOnTerminate = false;
    bool SynchronizeOnMainThread = false;
    bool DestroyedOnMainThread = false;
    bool DestroyedAfterThreadExit = false;
    int OnTerminateCalls = 0;
    std::atomic<bool> Destroyed{false};
};

class ProbeThread : public ui::Thread {
public:
    explicit ProbeThread(Observations& seen) : Seen(seen) {}
    ~ProbeThread() override {
        Seen.DestroyedOnMainThread = QThread::currentThread() == QApplication::instance()->thread();
        Seen.DestroyedAfterThreadExit = WorkerThreadExited;
        Seen.Destroyed = true;
    }

    bool Throw = false;

protected:
    void Execute() override {
        thread_local ExitSentinel sentinel;
        (void)sentinel;
        Synchronize([this] {
            Seen.SynchronizeOnMainThread = QThread::currentThread() == QApplication::instance()->thread();
        });
        // Set after Synchronize returns and before the optional throw, so the throwing case also
        // counts as Execute being done.
        Seen.ExecuteReturned = true;
        if (Throw) {
            throw std::runtime_error("worker failed");
        }
    }

private:
    Observations& Seen;
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { WorkerThreadExited = false; }

    void PumpUntil(const std::function<bool()>& done) {
        // Gives up silently after 5000 rounds; the test's later ASSERT then reports the failure.
        for (int i = 0; i < 5000 && !done(); ++i) {
            App.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int Argc = 1;
    char Name[8] = "test_ui";
    char* Argv[2] = {Name, nullptr};
    // Declared last, so Argc and Argv are ready when App is constructed.
    ui::Application App{Argc, Argv};
};

void WatchTermination(ProbeThread* thread, Observations& seen) {
    // The handler keeps a reference to seen, so seen must outlive the worker's end.
    thread->OnTerminate = [&seen](ui::Thread*) {
        ++seen.OnTerminateCalls;
        seen.OnTerminateOnMainThread = QThread::currentThread() == QApplication::instance()->thread();
        seen.ExecuteDoneBeforeOnTerminate = seen.ExecuteReturned;
        // Give a worker that did not wait the time to run past this point.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen.WorkerStillWaitingDuringOnTerminate = !WorkerThreadExited && !seen.Destroyed;
    };
}

TEST_F(ThreadTest, FreeOnTerminateRunsOnTerminateOnTheMainThreadThenFreesAfterTheThreadEnded) {
    // The same sequence is expected whether Execute returns normally or throws.
    for (bool throwing : {false, true}) {
        WorkerThreadExited = false;
        Observations seen;
        auto* thread = new ProbeThread(seen);
        thread->Throw = throwing;
        thread->FreeOnTerminate = true;
        WatchTermination(thread, seen);
        // Execute must not have run before Start, as the worker is created suspended.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(seen.ExecuteReturned) << "created suspended";
        thread->Start();
        PumpUntil([&] { return seen.Destroyed.load(); });

        ASSERT_TRUE(seen.Destroyed) << "throwing " << throwing;
        EXPECT_EQ(seen.OnTerminateCalls, 1);
        EXPECT_TRUE(seen.SynchronizeOnMainThread);
        EXPECT_TRUE(seen.OnTerminateOnMainThread);
        EXPECT_TRUE(seen.ExecuteDoneBeforeOnTerminate);
        EXPECT_TRUE(seen.WorkerStillWaitingDuringOnTerminate);
        EXPECT_TRUE(seen.DestroyedOnMainThread);
        EXPECT_TRUE(seen.DestroyedAfterThreadExit);
    }
}

// FreeOnTerminate stays false, so this stack object is freed at the end of the scope. WaitFor
// itself must run the Synchronize call and OnTerminate.
TEST_F(ThreadTest, WaitForOnTheMainThreadRunsTheWorkersMainThreadWorkInsteadOfDeadlocking) {
    Observations seen;
    {
        ProbeThread thread(seen);
        WatchTermination(&thread, seen);
        thread.Start();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
        EXPECT_EQ(seen.OnTerminateCalls, 1);
        EXPECT_TRUE(seen.SynchronizeOnMainThread);
    }
    EXPECT_TRUE(seen.Destroyed);
}

TEST_F(ThreadTest, AFailingOnTerminateReachesTheMainThreadAndTheWorkerIsStillFreed) {
    Observations seen;
    auto* thread = new ProbeThread(seen);
    thread->FreeOnTerminate = true;
    // The handler throws on the main thread while the loop pumps events.
    thread->OnTerminate = [](ui::Thread*) { throw std::runtime_error("completion failed"); };
    thread->Start();
    // Pumped as the message loop pumps, so that the failure meets the
    // application's guard around each event.
    for (int i = 0; i < 5000 && !seen.Destroyed; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(seen.Destroyed);
    EXPECT_TRUE(App.Terminated());
    try {
        // The failure recorded during pumping is rethrown by Run instead of being lost.
        App.Run();
        FAIL() << "the handler's failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "completion failed");
    }
}

TEST_F(ThreadTest, AnOnTerminateThatEndsTheLoopStillHasItsWorkerJoinedAndFreed) {
    Observations seen;
    auto* thread = new ProbeThread(seen);
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [this, &seen](ui::Thread*) {
        ++seen.OnTerminateCalls;
        // Ending the loop from inside the handler: Run must still join and free the worker before
        // it returns.
        App.Terminate();
    };
    // Starting from inside the loop means the worker ends while Run is active.
    QTimer::singleShot(0, [thread] { thread->Start(); });
    App.Run();
    // No pumping after the loop: the end of the run itself served the worker.
    EXPECT_EQ(seen.OnTerminateCalls, 1);
    EXPECT_TRUE(seen.Destroyed);
    EXPECT_TRUE(seen.DestroyedAfterThreadExit);
    EXPECT_EQ(ui::RunningWorkerCount(), 0);
}

TEST_F(ThreadTest, WaitingForWorkersServesTheirEndWithoutAnEventLoop) {
    // Three workers run at once; WaitForWorkers must serve the end of all three with no Run.
    Observations seen[3];
    for (Observations& s : seen) {
        auto* thread = new ProbeThread(s);
        thread->FreeOnTerminate = true;
        WatchTermination(thread, s);
        thread->Start();
    }
    ui::WaitForWorkers();
    for (const Observations& s : seen) {
        EXPECT_EQ(s.OnTerminateCalls, 1);
        EXPECT_TRUE(s.Destroyed);
    }
    EXPECT_EQ(ui::RunningWorkerCount(), 0);
}

// A worker whose body needs nothing of the main thread.
class QuietThread : public ui::Thread {
public:
    // Atomic because the test thread polls it while the worker sets it.
    std::atomic<bool> Ran{false};

protected:
    void Execute() override { Ran = true; }
};

TEST_F(ThreadTest, DeletingAWorkerThatWaitsForTheMainThreadDoesNotDeadlock) {
    int onTerminateCalls = 0;
    // FreeOnTerminate is left false, so the test deletes the worker itself.
    auto* thread = new QuietThread;
    thread->OnTerminate = [&onTerminateCalls](ui::Thread*) { ++onTerminateCalls; };
    thread->Start();
    while (!thread->Ran) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // By now the worker waits for the main thread to run its end handler;
    // the destructor serves that wait (skipping the handler of an object
    // being destroyed) instead of joining a thread that cannot end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete thread;
    // The handler belongs to an object being destroyed, so it must not run.
    EXPECT_EQ(onTerminateCalls, 0);
    EXPECT_EQ(ui::RunningWorkerCount(), 0);
}

} // namespace
