#pragma once
// A serial executor for coroutines: one job at a time, interleaving only where a job
// waits (co_await executor.sleep(...)). The DDC service runs all I2C traffic on one.
//
// Two clocks: `thread` runs its own thread on the monotonic clock; `manual` runs on
// the caller's thread over virtual time that moves only when the caller says, so tests
// replay exact timings in microseconds of real time.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace vistrel::ddc {

using Nanoseconds = std::chrono::nanoseconds;

// A coroutine nobody awaits. It starts when handed to SerialExecutor::spawn and frees
// itself when it ends.
struct DetachedTask {
    struct promise_type {
        DetachedTask get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

class SerialExecutor {
public:
    enum class Mode { thread, manual };
    explicit SerialExecutor(Mode mode);
    ~SerialExecutor();
    // Stops the thread and frees every job that has not finished; later posts are dropped.
    // Idempotent; the owner of the jobs' state calls it before that state goes away.
    void shutdown();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Thread-safe.
    void post(std::function<void()> job);
    void spawn(DetachedTask task);
    Nanoseconds now() const;

    // Executor side: resume `handle` once the clock reaches `deadline` (FIFO among equals).
    void resumeAt(Nanoseconds deadline, std::coroutine_handle<> handle);
    // Executor side: resume `handle` after the jobs already queued.
    void resumeSoon(std::coroutine_handle<> handle);

    struct Sleep {
        SerialExecutor& executor;
        Nanoseconds length;
        // A wait of zero or less ends at once.
        bool await_ready() const noexcept { return length <= Nanoseconds::zero(); }
        void await_suspend(std::coroutine_handle<> h) { executor.resumeAt(executor.now() + length, h); }
        void await_resume() const noexcept {}
    };
    Sleep sleep(Nanoseconds length) { return Sleep{*this, length}; }

    // Manual mode only, from one thread.
    void runReady();                 // runs what is due now, time stands still
    void runUntilIdle();             // runs everything, moving time to each next deadline
    void advance(Nanoseconds length); // runs what falls due within `length`, then time is now + length

private:
    struct Job {
        std::function<void()> function;
        std::coroutine_handle<> coroutine;
    };
    struct Timer {
        Nanoseconds deadline;
        std::uint64_t sequence;
        std::coroutine_handle<> coroutine;
        bool operator<(const Timer& o) const {
            return deadline != o.deadline ? deadline < o.deadline : sequence < o.sequence;
        }
    };
    void loop();
    bool enqueue(Job job); // false after shutdown
    void moveDueTimers(Nanoseconds now); // mutex held
    bool runOne(std::unique_lock<std::mutex>& lock);
    void runUntil(Nanoseconds target, bool toIdle);

    const Mode mode_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> ready_;
    std::set<Timer> timers_;
    std::uint64_t nextSequence_ = 0;
    Nanoseconds virtualNow_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vistrel::ddc
