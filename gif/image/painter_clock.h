// Where an animation painter takes its time from and how it waits. The
// default is the platform's 32-bit millisecond counter with real waits; a
// stepped clock moves time only when the painter waits, so a test or a tool
// that composes frames plays an animation without sleeping.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread.h"
#include "platform/types.h"

namespace gif {

class TPainterClock {
public:
    virtual ~TPainterClock() = default;
    // Milliseconds, 32 bits, wrapping; differences are taken as signed.
    virtual std::uint32_t Now() = 0;
    // Waits until the event is set or timeoutMs passed (platform::INFINITE:
    // no limit); answers true when the event ended the wait.
    virtual bool WaitEvent(platform::TEvent& event, std::uint32_t timeoutMs) = 0;
    // 0 gives up the rest of the time slice.
    virtual void Sleep(std::uint32_t ms) = 0;
};

// The platform's counter and real waits.
class TSystemPainterClock final : public TPainterClock {
public:
    std::uint32_t Now() override { return platform::timeGetTime(); }
    bool WaitEvent(platform::TEvent& event, std::uint32_t timeoutMs) override {
        return event.WaitFor(timeoutMs) == platform::TWaitResult::wrSignaled;
    }
    void Sleep(std::uint32_t ms) override { platform::Sleep(ms); }
};

TPainterClock& SystemPainterClock();

// Time that moves only by waiting: a wait with a limit on an event that is
// not set advances the time by the limit at once and times out; a sleep
// advances it by its length. A wait without a limit really blocks on the
// event (a painter at speed 0 holds until it is stopped), and so does every
// wait while HoldWaits is on, so that a test can stop a painter in the
// middle of a wait. Advance lets a handler stand for time spent painting.
// Safe to use from the painter thread and the main thread at once.
class TSteppedPainterClock final : public TPainterClock {
public:
    explicit TSteppedPainterClock(std::uint32_t start = 0) : now_(start) {}

    std::uint32_t Now() override { return now_.load(); }
    void Advance(std::uint32_t ms) { now_.fetch_add(ms); }

    bool WaitEvent(platform::TEvent& event, std::uint32_t timeoutMs) override {
        waits_.fetch_add(1);
        if (timeoutMs == platform::INFINITE || HoldWaits.load()) {
            blocked_.fetch_add(1);
            const bool signalled = event.WaitFor(platform::INFINITE) == platform::TWaitResult::wrSignaled;
            blocked_.fetch_sub(1);
            return signalled;
        }
        if (event.WaitFor(0) == platform::TWaitResult::wrSignaled) return true;
        now_.fetch_add(timeoutMs);
        return false;
    }
    void Sleep(std::uint32_t ms) override {
        now_.fetch_add(ms);
        if (ms == 0) platform::Sleep(0);
    }

    // Waits begun so far, and waits blocked on their event right now.
    int Waits() const { return waits_.load(); }
    int BlockedWaits() const { return blocked_.load(); }

    std::atomic<bool> HoldWaits{false};

private:
    std::atomic<std::uint32_t> now_;
    std::atomic<int> waits_{0};
    std::atomic<int> blocked_{0};
};

}  // namespace gif
