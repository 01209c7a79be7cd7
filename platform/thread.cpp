/*
 * Runs worker threads and lets them hand calls to the main thread. A worker's Synchronize queues a
 * pointer to a request on its own stack and blocks; the main thread runs it from CheckSynchronize
 * or TThread::WaitFor, marks it done and wakes the worker. Thread completion is announced on the
 * same condition variable as new requests, so a waiting main thread notices either. TThread moves
 * from Resume through ThreadProc to Execute and DoTerminate, while TEvent stands apart with its
 * own lock.
 */
#include "platform/thread.h"

#include <chrono>
#include <deque>
#include <system_error>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/exceptions.h"

namespace platform {

namespace {

// Static initialisation runs in the thread that starts the program.
const std::thread::id g_mainThread = std::this_thread::get_id();

// Lives on the blocked caller's stack, as does the function it points to, so neither may be
// touched once done is seen as true.
struct SyncRequest {
    const std::function<void()>* method = nullptr;
    std::exception_ptr error;
    bool done = false;
};

// One queue of requests for the main thread. g_work wakes the main thread
// (new request or a thread that finished); g_done wakes the workers.
std::mutex g_syncLock;
std::condition_variable g_work;
std::condition_variable g_done;
std::deque<SyncRequest*> g_queue;

std::mutex g_wakeupLock;
std::function<void()> g_wakeup;

bool RunPendingCalls() {
    std::deque<SyncRequest*> batch;
    {
        std::scoped_lock guard(g_syncLock);
        // Taking the whole queue at once lets the methods run without g_syncLock, so they and
        // other workers can queue more calls meanwhile; those wait for the next round.
        batch.swap(g_queue);
    }
    for (SyncRequest* request : batch) {
        try {
            (*request->method)();
        } catch (...) {
            // Keeping the exception for the caller also lets the rest of the batch run, so no
            // other worker stays blocked.
            request->error = std::current_exception();
        }
        {
            std::scoped_lock guard(g_syncLock);
            // Must come after error is stored: once this is true and the lock is free, the worker
            // may return and destroy the request.
            request->done = true;
        }
        g_done.notify_all();
    }
    return !batch.empty();
}

}  // namespace

std::thread::id MainThreadID() { return g_mainThread; }
bool IsMainThread() { return std::this_thread::get_id() == g_mainThread; }

void Synchronize(const std::function<void()>& method) {
    if (!method) return;
    if (IsMainThread()) {
        method();
        return;
    }
    SyncRequest request;
    request.method = &method;
    {
        std::scoped_lock guard(g_syncLock);
        g_queue.push_back(&request);
    }
    g_work.notify_all();
    std::function<void()> wakeup;
    {
        std::scoped_lock guard(g_wakeupLock);
        // The hook is copied so that it runs outside g_wakeupLock and may itself call
        // SetSynchronizeWakeup.
        wakeup = g_wakeup;
    }
    if (wakeup) wakeup();
    {
        std::unique_lock lock(g_syncLock);
        g_done.wait(lock, [&] { return request.done; });
    }
    if (request.error) std::rethrow_exception(request.error);
}

bool CheckSynchronize(int timeoutMs) {
    if (!IsMainThread()) return false;
    if (timeoutMs > 0) {
        std::unique_lock lock(g_syncLock);
        // Returns early only for a queued call; a finishing thread also notifies g_work, but the
        // predicate then goes back to waiting for the remaining time.
        g_work.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !g_queue.empty(); });
    }
    return RunPendingCalls();
}

void SetSynchronizeWakeup(std::function<void()> wakeup) {
    std::scoped_lock guard(g_wakeupLock);
    g_wakeup = std::move(wakeup);
}

// --- TThread ---

TThread::TThread() = default;

TThread::~TThread() {
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == id_.load()) {
        // Freeing itself at the end of its own run.
        thread_.detach();
        return;
    }
    TerminateAndWait();
}

void TThread::TerminateAndWait() {
    Terminate();
    if (!started_.load() || std::this_thread::get_id() == id_.load()) return;
    WaitFor();
}

void TThread::Resume() {
    std::scoped_lock guard(stateLock_);
    if (started_.load()) return;
    try {
        thread_ = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error& e) {
        // started_ is still false here, so a later Resume can try again.
        throw EThread(Format(msg::ThreadCreateError, std::string(e.what())));
    }
    started_.store(true);
}

void TThread::ThreadProc() {
    // Resume may still be storing thread_; wait until it has.
    { std::scoped_lock guard(stateLock_); }
    id_.store(std::this_thread::get_id());
#ifdef __linux__
    nativeTid_.store(static_cast<long>(::gettid()));
#endif
    ApplyPriority();
    std::exception_ptr fatal;
    try {
        Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!fatal) fatal = std::current_exception();
    }
    // Read after DoTerminate, so an OnTerminate handler can still change the choice.
    bool freeIt = freeOnTerminate_.load();
    {
        std::scoped_lock guard(stateLock_);
        fatal_ = fatal;
    }
    {
        std::scoped_lock guard(g_syncLock);
        // WaitFor tests finished_ and goes to sleep under this same lock, so the store cannot slip
        // between the two and lose the notification.
        finished_.store(true);
    }
    g_work.notify_all();
    if (freeIt) delete this;
}

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

int TThread::WaitFor() {
    if (!started_.load()) return returnValue_.load();
    if (std::this_thread::get_id() == ThreadID()) throw EThread(msg::ThreadWaitSelf);
    if (IsMainThread()) {
        std::unique_lock lock(g_syncLock);
        // Queued calls are served before sleeping, because the awaited worker may itself be
        // blocked in Synchronize. The lock is dropped while they run, since RunPendingCalls takes
        // it again.
        while (!finished_.load()) {
            if (!g_queue.empty()) {
                lock.unlock();
                RunPendingCalls();
                lock.lock();
                continue;
            }
            g_work.wait(lock);
        }
    }
    {
        std::scoped_lock guard(joinLock_);
        // Needed even after finished_ is set, as ThreadProc still has steps left then. For callers
        // other than the main thread this join is the entire wait; a second waiter finds the
        // thread no longer joinable and skips it.
        if (thread_.joinable()) thread_.join();
    }
    return returnValue_.load();
}

void TThread::SetPriority(TThreadPriority value) {
    priority_.store(value);
    if (started_.load() && !finished_.load()) ApplyPriority();
}

void TThread::ApplyPriority() {
#ifdef __linux__
    long tid = nativeTid_.load();
    // The thread has not recorded its id yet; ThreadProc calls this again once it has, and picks
    // up the stored priority.
    if (tid == 0) return;
    int nice = 0;
    switch (priority_.load()) {
        case TThreadPriority::tpIdle: nice = 19; break;
        case TThreadPriority::tpLowest: nice = 10; break;
        case TThreadPriority::tpLower: nice = 5; break;
        case TThreadPriority::tpNormal: nice = 0; break;
        case TThreadPriority::tpHigher: nice = -5; break;
        case TThreadPriority::tpHighest: nice = -10; break;
        case TThreadPriority::tpTimeCritical: nice = -15; break;
    }
    // Raising needs privileges; a refusal leaves the thread as it is.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
#endif
}

std::exception_ptr TThread::FatalException() const {
    std::scoped_lock guard(stateLock_);
    return fatal_;
}

std::thread::id TThread::ThreadID() const { return id_.load(); }

// --- TEvent ---

TEvent::TEvent(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

void TEvent::SetEvent() {
    {
        std::scoped_lock guard(lock_);
        signalled_ = true;
    }
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void TEvent::ResetEvent() {
    std::scoped_lock guard(lock_);
    signalled_ = false;
}

// A timeout of 0 just tests the state: it answers wrSignaled if the event is set, otherwise
// wrTimeout at once.
TWaitResult TEvent::WaitFor(std::uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    if (timeoutMs == INFINITE) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) {
        return TWaitResult::wrTimeout;
    }
    // Consumed under the lock that the wait reacquired, so one signal releases one waiter. Two
    // SetEvent calls before any wait still leave a single signal.
    if (!manualReset_) signalled_ = false;
    return TWaitResult::wrSignaled;
}

}  // namespace platform
