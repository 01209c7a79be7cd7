// Threads, the run-in-main-thread call, and events.
//
// The main thread is the one that initialised this library (static
// initialisation runs there). A worker asks it to run a step through
// Synchronize and blocks until the step ran; the main thread serves such
// requests in CheckSynchronize, which the window's event loop calls when
// the wake-up hook tells it to, and in TThread::WaitFor.
//
// Threads are always stopped cooperatively: Terminate sets a flag that
// Execute polls, and the owner then waits (WaitFor) while serving the
// worker's synchronised calls. There is no forcible ending.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/graphic.h"
#include "platform/object.h"

namespace platform {

namespace msg {
inline constexpr const char* ThreadWaitSelf = "A thread cannot wait for itself";
}

std::thread::id MainThreadID();
bool IsMainThread();

// Runs method in the main thread: directly when called there, otherwise
// queued for the main thread while the caller blocks until it ran. An
// exception raised by method is raised again in the caller.
void Synchronize(const std::function<void()>& method);

// Main thread: runs the pending synchronised calls, first waiting up to
// timeoutMs for one to arrive. Answers whether any ran. Calls from other
// threads do nothing and answer false.
bool CheckSynchronize(int timeoutMs = 0);

// Called from the worker (outside any lock) each time it queues a call, so
// the main thread's event loop can be woken to call CheckSynchronize. An
// empty function removes the hook.
void SetSynchronizeWakeup(std::function<void()> wakeup);

enum class TThreadPriority : std::uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A thread object. It is created suspended: the thread starts on the first
// Resume (or Start) and runs Execute, then DoTerminate, which runs
// OnTerminate in the main thread through Synchronize.
//
// Ownership:
// - Without FreeOnTerminate the creator owns the object (e.g. in a
//   unique_ptr). Destroying a started thread sets Terminated and waits for
//   it; a derived class whose Execute uses the derived part must call
//   TerminateAndWait() in its own destructor, because that part is gone by
//   the time this base destructor runs.
// - With FreeOnTerminate the object deletes itself, in its own thread,
//   after Execute and OnTerminate. Once it has been resumed nobody else may
//   own, delete or WaitFor it. An object that was never started is not
//   freed by itself: its creator deletes it.
// - Never delete a thread object from its own OnTerminate handler.
class TThread : public TObject {
public:
    TThread();
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    const char* ClassName() const override { return "TThread"; }

    // Starts the thread the first time; later calls do nothing. Raises
    // EThread "Thread creation error: %s" when no thread can be made.
    void Resume();
    void Start() { Resume(); }
    bool Suspended() const { return !started_.load(); }
    bool Finished() const { return finished_.load(); }

    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

    // Waits for Execute and OnTerminate to finish and answers ReturnValue.
    // From the main thread it serves synchronised calls while it waits, so a
    // worker blocked in Synchronize cannot deadlock it. A thread that never
    // started answers at once. From the thread itself it raises EThread.
    int WaitFor();

    // Terminate, then WaitFor, except from the thread itself (where a
    // self-freeing thread's destructor runs) or for a thread never started.
    void TerminateAndWait();

    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }

    // Stored always; applied to a running thread as its scheduling niceness
    // where the system allows it, silently kept as a wish where it does not.
    TThreadPriority Priority() const { return priority_.load(); }
    void SetPriority(TThreadPriority value);

    int ReturnValue() const { return returnValue_.load(); }
    // What escaped Execute or OnTerminate, if anything; the thread ends
    // quietly and the exception is kept here.
    std::exception_ptr FatalException() const;
    std::thread::id ThreadID() const;

    // Run in the main thread after Execute; sender is this thread.
    TNotifyEvent OnTerminate;

    // Member form of the run-in-main-thread call.
    void Synchronize(const std::function<void()>& method) { platform::Synchronize(method); }

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate in the main thread when it is set.
    virtual void DoTerminate();
    void SetReturnValue(int value) { returnValue_.store(value); }

private:
    void ThreadProc();
    void ApplyPriority();

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<TThreadPriority> priority_{TThreadPriority::tpNormal};
    std::atomic<int> returnValue_{0};
    std::atomic<long> nativeTid_{0};
    std::atomic<std::thread::id> id_{};
    mutable std::mutex stateLock_;  // guards thread_ creation and fatal_
    std::mutex joinLock_;           // one joiner at a time
    std::exception_ptr fatal_;
};

enum class TWaitResult : std::uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Wait without a time limit. A timeout of -1 converts to it.
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

// An event that threads wait on. Auto-reset (the default): one waiter is
// released per SetEvent and the event is non-signalled again. Manual reset:
// stays signalled until ResetEvent.
class TEvent {
public:
    explicit TEvent(bool manualReset = false, bool initialState = false);
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Waits up to timeoutMs (INFINITE: without a limit).
    TWaitResult WaitFor(std::uint32_t timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool manualReset_;
    bool signalled_;
};

}  // namespace platform
