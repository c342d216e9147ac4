/*
 * Queues control writes and reads per display and runs them as coroutines on the executor. A write
 * lands in waiting_, which one drain task per display empties; a read becomes a readTask of its
 * own. Both take the display's channel with acquire() around a transfer and give it back with
 * release(), which passes it to the next waiter in line. mutex_ guards the shared maps and is held
 * for short lookups, not across a co_await, so callers on other threads don't wait for a transfer.
 */
#include "services/ddc/ddc_service.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "core/common/log.hpp"
#include "core/ddc/ddc_packet.hpp"

namespace vistrel {

namespace {

// "84 03 10 00 32 9d": the bytes as a monitor's report would quote them.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// Tells why the last transfer failed, so callers ask only after one has failed.
bool isBusy(const os::DDCTransport& transport) { return transport.lastFailure() == os::TransferFailure::busy; }

} // namespace

namespace ddc {
Timing timingFrom(const DDCSettings& s) {
    // Limits the 64-bit setting before the cast, which could otherwise wrap: 4294967297 would turn
    // into 1, but here becomes 2147483647. Anything negative becomes -1, and clamped() then has
    // the last word.
    auto narrow = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, -1, std::numeric_limits<int>::max()));
    };
    Timing t;
    t.enabled = s.enabled;
    t.writeDelayMs = narrow(s.writeDelay);
    t.readDelayMs = narrow(s.readDelay);
    t.writeCount = narrow(s.writeCount);
    t.readRetries = narrow(s.readRetries);
    t.ignoreReadChecksum = s.ignoreReadChecksum;
    return clamped(t);
}
} // namespace ddc

using std::chrono::milliseconds;

DDCService::DDCService(std::shared_ptr<ddc::SerialExecutor> executor) : executor_(std::move(executor)) {}

// Jobs on the executor use this object's state: stop them before it goes.
DDCService::~DDCService() {
    // In thread mode this joins the executor's thread, so no job can touch channels_ while the
    // loop below walks it without the mutex. The executor is stopped for anyone else who shares
    // it, too.
    executor_->shutdown();
    // Jobs parked on a busy channel are in no executor queue.
    for (auto& [display, channel] : channels_)
        for (auto handle : channel.waiters) handle.destroy();
}

void DDCService::setTransports(Transports transports) {
    std::lock_guard lock(mutex_);
    transports_ = std::move(transports);
    // A drain that has already taken a value holds its own reference to the old transport and
    // finishes that value on it.
    for (auto it = waiting_.begin(); it != waiting_.end();)
        it = transports_.contains(it->first) ? std::next(it) : waiting_.erase(it);
}

void DDCService::setSettings(const DDCSettings& settings, DisplayId display) {
    setTiming(ddc::timingFrom(settings), display);
}

void DDCService::setTiming(const ddc::Timing& timing, DisplayId display) {
    std::lock_guard lock(mutex_);
    settings_[display] = ddc::clamped(timing);
}

bool DDCService::hasTransport(DisplayId display) const {
    std::lock_guard lock(mutex_);
    return transports_.contains(display);
}

// The caller must hold mutex_. A display without stored settings gets the default Timing.
ddc::Timing DDCService::timingLocked(DisplayId display) const {
    auto it = settings_.find(display);
    return it == settings_.end() ? ddc::Timing{} : it->second;
}

void DDCService::write(std::uint8_t code, std::uint16_t value, DisplayId display, bool allowingAnyCode) {
    std::lock_guard lock(mutex_);
    if (!transports_.contains(display)) {
        log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u dropped: no port", display, code, value);
        return;
    }
    if (!DDCPacket::mayWrite(code, allowingAnyCode)) {
        log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u dropped: not a known control", display, code, value);
        return;
    }
    if (auto it = settings_.find(display); it != settings_.end() && !it->second.enabled) {
        log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u dropped: DDC/CI is off for the display", display, code, value);
        return;
    }
    // Overwrites a value not yet taken: if 10, 20 and 30 arrive for one code while the drain is
    // busy with an earlier value, only 30 is sent next.
    waiting_[display][code] = value;
    // insert() reports true only if the display had no drain, which keeps it to one drain per
    // display. A running drain finds the new value on its next pass. Spawning under mutex_ works
    // because the executor only queues the task here.
    if (draining_.insert(display).second) executor_->spawn(drain(display));
}

// Takes a free channel without suspending; false leads on to await_suspend().
bool DDCService::Acquire::await_ready() {
    std::lock_guard lock(service.mutex_);
    auto& channel = service.channels_[display];
    if (channel.busy) return false;
    channel.busy = true;
    return true;
}

// The lock was dropped after await_ready(), so the channel is checked again. Returning false
// resumes the coroutine at once as owner; true leaves it parked until release() picks it.
bool DDCService::Acquire::await_suspend(std::coroutine_handle<> handle) {
    std::lock_guard lock(service.mutex_);
    auto& channel = service.channels_[display];
    if (!channel.busy) {
        channel.busy = true;
        return false;
    }
    channel.waiters.push_back(handle);
    return true;
}

void DDCService::release(DisplayId display) {
    std::coroutine_handle<> next;
    {
        std::lock_guard lock(mutex_);
        auto& channel = channels_[display];
        if (channel.waiters.empty()) {
            channel.busy = false;
            return;
        }
        // Hand the channel over: it stays busy for the next owner.
        next = channel.waiters.front();
        channel.waiters.erase(channel.waiters.begin());
    }
    // Queued rather than resumed here, so the releasing job first runs on to its own next wait.
    // mutex_ is already free, because after shutdown the executor destroys the frame on the spot.
    executor_->resumeSoon(next);
}

// Sends one waiting value per pass until none is left, then ends. The inner map is sorted, so the
// lowest code goes first whatever the order of the calls: with 0x60 written before 0x10, 0x10 is
// sent first.
ddc::DetachedTask DDCService::drain(DisplayId display) {
    for (;;) {
        std::shared_ptr<os::DDCTransport> transport;
        std::uint8_t code = 0;
        std::uint16_t value = 0;
        ddc::Timing timing;
        std::vector<std::function<void()>> flushed;
        {
            std::lock_guard lock(mutex_);
            auto waiting = waiting_.find(display);
            auto found = transports_.find(display);
            if (waiting == waiting_.end() || waiting->second.empty() || found == transports_.end()) {
                // Done under the same lock as the check for waiting values. Otherwise a write() in
                // between would still see a drain, spawn none, and leave its value stranded.
                draining_.erase(display);
                if (waiting != waiting_.end() && waiting->second.empty()) waiting_.erase(waiting);
                if (auto f = flushWaiters_.find(display); f != flushWaiters_.end()) {
                    flushed = std::move(f->second);
                    flushWaiters_.erase(f);
                }
            } else {
                // Taken out at once: a value written from now on waits behind this one.
                auto first = waiting->second.begin();
                code = first->first;
                value = first->second;
                waiting->second.erase(first);
                transport = found->second;
                timing = timingLocked(display);
            }
        }
        // Only the branch that took a value sets `transport`, so null means the drain is over;
        // matchTransports() keeps null pointers out of the map. The flush callbacks are posted
        // with the mutex released.
        if (!transport) {
            for (auto& done : flushed) executor_->post(std::move(done));
            co_return;
        }
        const auto bytes = DDCPacket::setVCP(code, value);
        // The channel is taken anew for each repetition, so a read waiting on this display can run
        // between two of them.
        for (int i = 0; i < timing.writeCount; ++i) {
            co_await acquire(display);
            // The pause is spent owning the channel, so no other transfer of this display can fall
            // into it.
            co_await executor_->sleep(milliseconds(timing.writeDelayMs));
            // A write that went out unanswered is not retried; one another program kept off
            // the bus never went out, and is tried again once that program is done.
            bool sent = transport->write(bytes);
            // The count includes the first send: a limit of 3 would mean one send and at most two
            // more. The channel stays taken during the pauses.
            for (int tries = 1; !sent && isBusy(*transport) && tries < ddc::kBusyTries; ++tries) {
                co_await executor_->sleep(ddc::kBusyPause);
                sent = transport->write(bytes);
            }
            const bool busy = !sent && isBusy(*transport);
            release(display);
            log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u (%d of %d): %s %s", display, code, value, i + 1,
                       timing.writeCount, hex(bytes), sent ? "sent" : busy ? "not sent: busy" : "not acknowledged");
            if (busy) {
                // The repetitions left would meet the same busy bus.
                log::info(log::Area::ddc, "ddc display %u: set 0x%02x=%u not sent: the bus is busy (another program holds the "
                          "device)",
                          display, code, value);
                // Ends only this value; the next pass still tries the others waiting.
                break;
            }
        }
        std::lock_guard lock(mutex_);
        // Goes up once per value taken, not per repetition: a writeCount of 3 adds 1. The lock
        // ends with the loop body, before the next pass locks mutex_ again.
        ++writesSent_;
    }
}

void DDCService::read(std::uint8_t code, DisplayId display, ReadCallback done) {
    // Passes on the value alone, so unsupported, busy and no answer all arrive as an empty
    // optional.
    executor_->spawn(readTask(code, display, [done = std::move(done)](const ReadResult& result) { done(result.value); }));
}

void DDCService::readResult(std::uint8_t code, DisplayId display, ReadResultCallback done) {
    executor_->spawn(readTask(code, display, std::move(done)));
}

void DDCService::readResult(std::uint8_t code, DisplayId display, QObject* context, ReadResultCallback done) {
    QPointer<QObject> target(context);
    executor_->spawn(readTask(code, display, [target, done = std::move(done)](const ReadResult& result) {
        auto* app = QCoreApplication::instance();
        if (!app) return;
        // Posted to the application object because `context` may be gone by now; `target` is
        // tested only when the queued call runs.
        QMetaObject::invokeMethod(
            app,
            [target, done, result] {
                if (target) done(result);
            },
            Qt::QueuedConnection);
    }));
}

void DDCService::read(std::uint8_t code, DisplayId display, QObject* context, ReadCallback done) {
    // The guard is only read on the application thread, where `context` lives and dies.
    QPointer<QObject> target(context);
    read(code, display, [target, done = std::move(done)](std::optional<VCPValue> value) {
        auto* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [target, done, value] {
                if (target) done(value);
            },
            Qt::QueuedConnection);
    });
}

// Each pass sends the request and reads the reply under one hold of the channel, then either ends
// with a result or goes round again. Each way out calls `done` once, on the executor.
ddc::DetachedTask DDCService::readTask(std::uint8_t code, DisplayId display, ReadResultCallback done) {
    using Outcome = ReadResult::Outcome;
    std::shared_ptr<os::DDCTransport> transport;
    ddc::Timing timing;
    {
        // Transport and timing are copied once, so later changes to either don't affect a read
        // under way, and the shared pointer keeps the transport alive until it ends.
        std::lock_guard lock(mutex_);
        if (auto it = transports_.find(display); it != transports_.end()) transport = it->second;
        timing = timingLocked(display);
    }
    if (!transport || !timing.enabled) {
        log::debug(log::Area::ddc, "ddc display %u: get 0x%02x not sent: %s", display, code,
                   transport ? "DDC/CI is off for the display" : "no port");
        done(ReadResult{});
        co_return;
    }
    const auto request = DDCPacket::getVCP(code);
    // readRetries comes on top of the first attempt: 0 gives one attempt, 2 gives three.
    const int attempts = timing.readRetries + 1;
    int busyTries = 0;
    bool pauseFirst = false;
    for (int attempt = 0; attempt < attempts;) {
        // This pause comes before the channel is taken, so queued writes of the display can go out
        // during it.
        if (pauseFirst) {
            log::debug(log::Area::ddc, "ddc display %u: get 0x%02x: retrying in %d ms", display, code,
                       static_cast<int>(ddc::kReadRetryPause.count()));
            co_await executor_->sleep(ddc::kReadRetryPause);
        }
        // The channel is ours from the request to its reply.
        co_await acquire(display);
        co_await executor_->sleep(milliseconds(timing.writeDelayMs));
        std::optional<std::vector<std::uint8_t>> reply;
        const bool sent = transport->write(request);
        if (sent) {
            co_await executor_->sleep(milliseconds(timing.readDelayMs));
            reply = transport->read(DDCPacket::replyLength);
        }
        // An empty `reply` covers both a request that was not sent and a reply that could not be
        // read.
        const bool busy = !reply && isBusy(*transport);
        release(display);
        // Another program on the bus is no lost reply: the attempt is made again once it is
        // done, and does not count; a bus that stays busy is told as such.
        if (busy) {
            // Counts over the whole read; a bad reply in between does not reset it. This is what
            // bounds the loop while `attempt` stands still.
            if (++busyTries >= ddc::kBusyTries) {
                log::info(log::Area::ddc, "ddc display %u: get 0x%02x: gave up: the bus is busy (another program holds the device)",
                          display, code);
                done(ReadResult{Outcome::busy, std::nullopt});
                co_return;
            }
            log::debug(log::Area::ddc, "ddc display %u: get 0x%02x: the bus is busy, trying again in %d ms", display, code,
                       static_cast<int>(ddc::kBusyPause.count()));
            co_await executor_->sleep(ddc::kBusyPause);
            // The busy pause has just been served, so the retry pause is not added to it.
            pauseFirst = false;
            continue;
        }
        ++attempt;
        pauseFirst = true;
        log::debug(log::Area::ddc, "ddc display %u: get 0x%02x (%d of %d): %s %s", display, code, attempt, attempts, hex(request),
                   sent ? "sent" : "not acknowledged");
        if (!sent) continue;
        if (!reply) {
            log::debug(log::Area::ddc, "ddc display %u: get 0x%02x: no reply", display, code);
            continue;
        }
        auto result = DDCPacket::parseReply(*reply, code, timing.ignoreReadChecksum);
        if (auto* value = std::get_if<VCPValue>(&result)) {
            log::debug(log::Area::ddc, "ddc display %u: get 0x%02x: reply %s: %u of %u", display, code, hex(*reply), value->current,
                       value->maximum);
            done(ReadResult{Outcome::value, *value});
            co_return;
        }
        const DDCError error = std::get<DDCError>(result);
        log::debug(log::Area::ddc, "ddc display %u: get 0x%02x: reply %s: %s", display, code, hex(*reply), name(error));
        // A definite answer, so it ends the read with attempts left; other errors use up this
        // attempt and go round again.
        if (error == DDCError::unsupported) {
            log::debug(log::Area::ddc, "ddc display %u: 0x%02x is not supported by the monitor", display, code);
            done(ReadResult{Outcome::unsupported, std::nullopt});
            co_return;
        }
    }
    log::debug(log::Area::ddc, "ddc display %u: get 0x%02x: gave up after %d attempts", display, code, attempts);
    done(ReadResult{});
}

void DDCService::flush(DisplayId display, std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        // Checked and queued under the lock that drain() holds when it ends and collects these
        // callbacks, so none can be added too late to be called.
        if (draining_.contains(display)) {
            flushWaiters_[display].push_back(std::move(done));
            return;
        }
    }
    executor_->post(std::move(done));
}

std::uint64_t DDCService::writesSent() const {
    std::lock_guard lock(mutex_);
    return writesSent_;
}

std::optional<ddc::Timing> DDCService::timing(DisplayId display) const {
    std::lock_guard lock(mutex_);
    auto it = settings_.find(display);
    // Empty if nothing was stored, where timingLocked() would give the defaults.
    if (it == settings_.end()) return std::nullopt;
    return it->second;
}

bool DDCService::isDraining(DisplayId display) const {
    std::lock_guard lock(mutex_);
    return draining_.contains(display);
}

} // namespace vistrel
