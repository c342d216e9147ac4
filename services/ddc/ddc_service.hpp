#pragma once
// DDCService: every I2C transfer to every monitor, on one serial executor of its own.
//
//  - Writes are coalesced: per display only the latest value waiting for each VCP code
//    is kept, so a dragged slider produces a few writes, not hundreds.
//  - Each display's values go out one after another in its own drain task, each value
//    sent `writeCount` times, each time after `writeDelay`.
//  - Reads send Get VCP Feature, wait `readDelay`, read the 11-byte reply and retry
//    after 20 ms on a bad reply.
//  - A bus that another program holds (busy) is waited for, apart from the retries of
//    bad replies, and given up on as busy, not as a monitor that did not answer; the
//    policy lives with the other timings in core/ddc/ddc_timing.hpp.
//  - A display's channel is owned by one transfer at a time, and a read owns it from
//    its request to its reply: a queued write of the same display never lands between
//    them (the monitor would answer the wrong request or drop the reply).
//
// Public calls are thread-safe and return at once; the bytes reach the monitor later.
// Nothing is stored: a failed write is lost, a failed read yields nothing and the caller
// falls back. Every request, reply, retry and give-up is logged at debug level with its
// display and the bytes on the wire, so a real monitor's first report can be read.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QObject>

#include "core/ddc/ddc_timing.hpp"
#include "core/ddc/vcp.hpp"
#include "core/model/display_profile.hpp"
#include "os/ddc/i2c_ports.hpp"
#include "os/display/types.hpp"
#include "services/ddc/serial_executor.hpp"

namespace vistrel {

class DDCService {
public:
    using Transports = std::map<DisplayId, std::shared_ptr<os::DDCTransport>>;
    using ReadCallback = std::function<void(std::optional<VCPValue>)>;
    // What a read came to: the value, or why there is none.
    struct ReadResult {
        // busy: another program held the monitor's bus through every try (ddc_timing.hpp).
        enum class Outcome { value, unsupported, noAnswer, busy };
        Outcome outcome = Outcome::noAnswer;
        std::optional<VCPValue> value; // with Outcome::value only
        // The monitor answered that it has no such control (result code 1).
        bool unsupported() const { return outcome == Outcome::unsupported; }
        bool busy() const { return outcome == Outcome::busy; }
    };
    using ReadResultCallback = std::function<void(const ReadResult&)>;

    // A service on a given executor (tests hand in a manual one).
    explicit DDCService(std::shared_ptr<ddc::SerialExecutor> executor);
    ~DDCService();
    DDCService(const DDCService&) = delete;
    DDCService& operator=(const DDCService&) = delete;

    // Replaces the transports; values still waiting for displays without one are dropped.
    void setTransports(Transports transports);
    // Stores a display's settings, clamped to the ceilings of ddc_timing.hpp.
    void setSettings(const DDCSettings& settings, DisplayId display);
    void setTiming(const ddc::Timing& timing, DisplayId display);
    bool hasTransport(DisplayId display) const;

    // Queues `value` for `code` on `display`, replacing a value still waiting for that
    // code. Dropped without a transport, for an unknown code unless `allowingAnyCode`,
    // and when the display's settings switch DDC/CI off.
    void write(std::uint8_t code, std::uint16_t value, DisplayId display, bool allowingAnyCode = false);

    // Reads one control. `done` runs on the executor thread with the value, or nothing
    // when there is no transport, DDC/CI is off, the code is unsupported or every
    // attempt failed.
    void read(std::uint8_t code, DisplayId display, ReadCallback done);
    // The same, with `done` run on the application's main thread while `context` (an
    // object of that thread) still lives.
    void read(std::uint8_t code, DisplayId display, QObject* context, ReadCallback done);
    // The same read, telling a control the monitor does not support, and a bus another
    // program holds, from a monitor that did not answer; `done` runs on the executor thread.
    void readResult(std::uint8_t code, DisplayId display, ReadResultCallback done);
    // The same, with `done` run on the main thread while `context` lives.
    void readResult(std::uint8_t code, DisplayId display, QObject* context, ReadResultCallback done);

    // `done` runs on the executor once the display has nothing left waiting or sending.
    void flush(DisplayId display, std::function<void()> done);

    // Diagnostics.
    std::uint64_t writesSent() const;
    std::optional<ddc::Timing> timing(DisplayId display) const;
    bool isDraining(DisplayId display) const;

    ddc::SerialExecutor& executor() { return *executor_; }

private:
    struct Channel {
        bool busy = false;
        std::vector<std::coroutine_handle<>> waiters; // FIFO
    };
    struct Acquire {
        DDCService& service;
        DisplayId display;
        bool await_ready();
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    Acquire acquire(DisplayId display) { return Acquire{*this, display}; }
    void release(DisplayId display);

    ddc::DetachedTask drain(DisplayId display);
    ddc::DetachedTask readTask(std::uint8_t code, DisplayId display, ReadResultCallback done);
    ddc::Timing timingLocked(DisplayId display) const;

    std::shared_ptr<ddc::SerialExecutor> executor_;
    mutable std::mutex mutex_;
    Transports transports_;
    std::map<DisplayId, std::map<std::uint8_t, std::uint16_t>> waiting_;
    std::set<DisplayId> draining_;
    std::map<DisplayId, ddc::Timing> settings_;
    std::uint64_t writesSent_ = 0;
    std::map<DisplayId, Channel> channels_;
    std::map<DisplayId, std::vector<std::function<void()>>> flushWaiters_;
};

namespace ddc {
// The profile's settings as the service applies them: clamped to sane ceilings.
Timing timingFrom(const DDCSettings& settings);
} // namespace ddc

} // namespace vistrel
