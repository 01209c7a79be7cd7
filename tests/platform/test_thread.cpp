/*
 * Exercises worker threads that hand calls to the main thread, and the events used to signal
 * between threads. The test bodies run in the main thread and pass lambdas to a small TThread
 * subclass that runs them as its Execute. Synchronized calls and OnTerminate run only when the
 * main thread serves them, which it does inside WaitFor or by polling CheckSynchronize through
 * ServeUntil. Lambdas capture the tests' locals by reference, so each thread must end before those
 * go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/thread.h"

using namespace platform;

namespace {

// Runs a given function as the thread's body and passes itself in, so the body can call
// Synchronize, Terminated or SetReturnValue on its own thread.
class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body, std::atomic<bool>* destroyed = nullptr)
        : body_(std::move(body)), destroyed_(destroyed) {}
    // The wait belongs in this destructor: body_ is destroyed right after it, and Execute may
    // still be running it. The flag is set after the wait, so a reader who sees true knows the
    // body has ended.
    ~LambdaThread() override {
        TerminateAndWait();
        if (destroyed_) destroyed_->store(true);
    }
    using TThread::SetReturnValue;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
    // May be null. It is not owned and must outlive the thread.
    std::atomic<bool>* destroyed_;
};

// Serves synchronised calls until done() holds; false after 10 s (a hang).
bool ServeUntil(const std::function<bool()>& done) {
    // The limit turns a hang into a failed assertion. Call it from the main thread only, since
    // CheckSynchronize does nothing elsewhere.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        CheckSynchronize(5);
    }
    return true;
}

}  // namespace

TEST(Thread, CreatedSuspendedAndRunsOnResume) {
    std::atomic<int> runs{0};
    LambdaThread t([&](LambdaThread& self) {
        ++runs;
        self.SetReturnValue(7);
    });
    EXPECT_TRUE(t.Suspended());
    // A default-constructed id means that no system thread exists yet.
    EXPECT_EQ(t.ThreadID(), std::thread::id());
    EXPECT_EQ(t.WaitFor(), 0) << "a thread never started has nothing to wait for";
    t.Resume();
    t.Resume();  // a second resume does nothing
    // The value set by the body with SetReturnValue.
    EXPECT_EQ(t.WaitFor(), 7);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(t.Finished());
}

TEST(Thread, NeverStartedThreadNeverRunsAndDestroysQuietly) {
    std::atomic<bool> ran{false};
    {
        LambdaThread t([&](LambdaThread&) { ran = true; });
    }
    EXPECT_FALSE(ran.load());
}

TEST(Thread, SynchronizeRunsInMainThreadWhileWorkerWaits) {
    std::vector<int> order;  // written only in the main thread
    std::atomic<bool> allInMain{true};
    std::string caught;
    LambdaThread t([&](LambdaThread& self) {
        // Each Synchronize returns only after its call has run, so the numbers arrive in order and
        // order needs no lock.
        for (int i = 0; i < 50; ++i)
            self.Synchronize([&, i] {
                if (!IsMainThread()) allInMain = false;
                order.push_back(i);
            });
        // The worker sees the main thread's write once Synchronize returns.
        if (order.size() != 50u) caught = "worker resumed before the call ran";
        try {
            // An exception raised by the call in the main thread comes out of Synchronize in the
            // worker.
            self.Synchronize([] { throw EInvalidGraphic("raised in main"); });
        } catch (const EInvalidGraphic& e) {
            // Appends, so an error text stored above is kept and fails the final comparison.
            caught += e.what();
        }
    });
    t.Resume();
    t.WaitFor();  // serves the calls, so no deadlock
    EXPECT_TRUE(allInMain.load());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(caught, "raised in main");
}

TEST(Thread, SynchronizeFromMainThreadRunsDirectly) {
    bool ran = false;
    // Called from the main thread itself; queueing the call and waiting would block forever.
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Thread, OnTerminateRunsInMainThreadAfterExecute) {
    std::atomic<bool> executed{false};
    bool terminateInMain = false, executedFirst = false;
    TObject* sender = nullptr;
    LambdaThread t([&](LambdaThread&) { executed = true; });
    t.OnTerminate = [&](TObject* s) {
        terminateInMain = IsMainThread();
        executedFirst = executed.load();
        sender = s;
    };
    t.Resume();
    // Also serves the OnTerminate call, so its results can be read right after.
    t.WaitFor();
    EXPECT_TRUE(terminateInMain);
    EXPECT_TRUE(executedFirst);
    EXPECT_EQ(sender, &t);
}

TEST(Thread, FreeOnTerminateDeletesItselfAfterOnTerminate) {
    std::atomic<bool> destroyed{false};
    bool terminated = false;
    auto owner = std::make_unique<LambdaThread>([](LambdaThread&) {}, &destroyed);
    owner->SetFreeOnTerminate(true);
    owner->OnTerminate = [&](TObject*) { terminated = true; };
    owner.release()->Resume();  // from here on the thread owns itself
    // The object may vanish at any moment, so WaitFor cannot be called on it. The flag outside the
    // object is watched instead.
    ASSERT_TRUE(ServeUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(terminated);
}

TEST(Thread, TerminateEndsCooperativeLoopAndDestructorWaits) {
    TEvent started;
    std::atomic<bool> loopEnded{false};
    auto t = std::make_unique<LambdaThread>([&](LambdaThread& self) {
        started.SetEvent();
        while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loopEnded = true;
    });
    t->Resume();
    // Makes sure the loop is running before the thread is destroyed; otherwise the test would not
    // show that the destructor ends it.
    ASSERT_EQ(started.WaitFor(10000), TWaitResult::wrSignaled);
    t->SetPriority(TThreadPriority::tpLower);  // best effort, never fails
    EXPECT_EQ(t->Priority(), TThreadPriority::tpLower);
    t.reset();  // terminates and joins
    EXPECT_TRUE(loopEnded.load());
}

TEST(Thread, ExceptionInExecuteIsKeptAndThreadStillEnds) {
    bool terminated = false;
    LambdaThread t([](LambdaThread&) { throw EInvalidGraphic("execute failed"); });
    t.OnTerminate = [&](TObject*) { terminated = true; };
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(terminated);
    // Must hold before the rethrow, because rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(t.FatalException());
    try {
        std::rethrow_exception(t.FatalException());
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "execute failed");
    }
}

TEST(Thread, WaitForFromItselfRaises) {
    std::string message;
    LambdaThread t([&](LambdaThread& self) {
        try {
            // Would never return if it really waited, as the thread cannot end while its own body
            // is blocked.
            self.WaitFor();
        } catch (const EThread& e) {
            message = e.what();
        }
    });
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(message, "A thread cannot wait for itself");
}

TEST(Thread, CheckSynchronizeAndWakeupHook) {
    EXPECT_FALSE(CheckSynchronize(1)) << "nothing pending";
    std::atomic<int> wakeups{0};
    std::atomic<bool> workerCheck{true};
    SetSynchronizeWakeup([&] { ++wakeups; });
    bool ran = false;
    LambdaThread t([&](LambdaThread& self) {
        workerCheck = CheckSynchronize(0);  // not the main thread: does nothing
        self.Synchronize([&] { ran = true; });
    });
    t.Resume();
    ASSERT_TRUE(ServeUntil([&] { return ran; }));
    t.WaitFor();
    // Removes the hook before wakeups, which it captures by reference, goes out of scope.
    SetSynchronizeWakeup({});
    EXPECT_FALSE(workerCheck.load());
    // One Synchronize gives one wakeup; no OnTerminate handler is set here.
    EXPECT_EQ(wakeups.load(), 1);
}

TEST(Event, AutoResetReleasesOneWaitAndTimesOut) {
    TEvent e;
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(e.WaitFor(1), TWaitResult::wrTimeout) << "auto-reset: consumed by the first wait";
    e.SetEvent();
    // Clears a signal that no wait has taken yet.
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);

    // Manual reset and signalled from the start, so the first wait succeeds without SetEvent.
    TEvent manual(true, true);
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled) << "manual reset stays signalled";
}

TEST(Event, InfiniteWaitEndsWhenAnotherThreadSets) {
    TEvent e;
    std::thread setter([&] { e.SetEvent(); });
    // The largest 32-bit value means no time limit. The order of the two threads does not matter,
    // since a signal set early is kept until a wait takes it.
    EXPECT_EQ(e.WaitFor(static_cast<std::uint32_t>(-1)), TWaitResult::wrSignaled);
    setter.join();
}
