/*
 * Runs callbacks and coroutine steps one at a time from a ready queue, fed by post(), spawn() and
 * resumeSoon() and by timers that have come due. A sleeping coroutine sits in timers_ until
 * moveDueTimers() puts it at the back of that queue. loop() drives this on a thread against the
 * steady clock, runUntil() on the caller's thread against virtualNow_. mutex_ guards the queues
 * and is released while a job runs.
 */
#include "services/ddc/serial_executor.hpp"

namespace vistrel::ddc {

SerialExecutor::SerialExecutor(Mode mode) : mode_(mode) {
    if (mode_ == Mode::thread) thread_ = std::thread([this] { loop(); });
}

SerialExecutor::~SerialExecutor() { shutdown(); }

void SerialExecutor::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Unfinished jobs die with the executor; their frames hold nothing the service needs.
    std::deque<Job> ready;
    // Swapped out so the frames are destroyed without the lock, as their destructors may run
    // arbitrary code.
    std::set<Timer> timers;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        timers.swap(timers_);
    }
    for (auto& job : ready)
        if (job.coroutine) job.coroutine.destroy();
    for (const auto& timer : timers) timer.coroutine.destroy();
}

void SerialExecutor::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ready_.push_back(Job{std::move(job), {}});
    }
    wake_.notify_one();
}

void SerialExecutor::spawn(DetachedTask task) {
    // A refused task is in no queue, so its frame must be freed here or it would leak.
    if (!enqueue(Job{{}, task.handle})) task.handle.destroy();
}

void SerialExecutor::resumeSoon(std::coroutine_handle<> handle) {
    if (!enqueue(Job{{}, handle})) handle.destroy();
}

bool SerialExecutor::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        ready_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

Nanoseconds SerialExecutor::now() const {
    if (mode_ == Mode::manual) {
        std::lock_guard lock(mutex_);
        return virtualNow_;
    }
    return std::chrono::steady_clock::now() - start_;
}

void SerialExecutor::resumeAt(Nanoseconds deadline, std::coroutine_handle<> handle) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            // The sequence number keeps equal deadlines apart; without it the set would drop the
            // second timer as a duplicate.
            timers_.insert(Timer{deadline, nextSequence_++, handle});
            handle = {};
        }
    }
    // A job that waits after shutdown ends here (outside the lock: its frame may own anything).
    if (handle) {
        handle.destroy();
        return;
    }
    wake_.notify_one();
}

void SerialExecutor::moveDueTimers(Nanoseconds now) {
    while (!timers_.empty() && timers_.begin()->deadline <= now) {
        ready_.push_back(Job{{}, timers_.begin()->coroutine});
        timers_.erase(timers_.begin());
    }
}

// Expects the lock held and returns with it held, but lets go while the job runs so that the job
// can queue more work.
bool SerialExecutor::runOne(std::unique_lock<std::mutex>& lock) {
    if (ready_.empty()) return false;
    Job job = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    if (job.coroutine)
        job.coroutine.resume();
    else
        job.function();
    lock.lock();
    return true;
}

void SerialExecutor::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        moveDueTimers(std::chrono::steady_clock::now() - start_);
        if (runOne(lock)) continue;
        // Any wake-up goes round the loop again, so a new, earlier timer shortens the wait and a
        // spurious wake does no harm.
        if (timers_.empty())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, start_ + timers_.begin()->deadline);
    }
}

// With the clock at 0, timers at 10 and 30 and a target of 20, it runs the first at 10, stops
// before the second and leaves the clock at 20. With `toIdle` the target is ignored.
void SerialExecutor::runUntil(Nanoseconds target, bool toIdle) {
    std::unique_lock lock(mutex_);
    for (;;) {
        moveDueTimers(virtualNow_);
        if (runOne(lock)) continue;
        if (timers_.empty()) break;
        Nanoseconds next = timers_.begin()->deadline;
        if (!toIdle && next > target) break;
        virtualNow_ = std::max(virtualNow_, next);
    }
    if (!toIdle && target > virtualNow_) virtualNow_ = target;
}

void SerialExecutor::runReady() { runUntil(now(), false); }
void SerialExecutor::runUntilIdle() { runUntil(Nanoseconds::zero(), true); }
void SerialExecutor::advance(Nanoseconds length) { runUntil(now() + length, false); }

} // namespace vistrel::ddc
