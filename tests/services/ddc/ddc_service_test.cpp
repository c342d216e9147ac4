#include <gtest/gtest.h>

#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <future>

#include "core/ddc/ddc_packet.hpp"
#include "os/ddc/sim_monitor.hpp"
#include "services/ddc/ddc_service.hpp"
#include "tests/support/poll.hpp"

using namespace vistrel;
using namespace std::chrono_literals;
using os::sim::SimBusTransfer;
using os::sim::SimDDCMonitor;
using Executor = ddc::SerialExecutor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A manual executor on virtual time, sim monitors on its clock, and the service.
struct Bench {
    std::shared_ptr<Executor> executor = std::make_shared<Executor>(Executor::Mode::manual);
    std::shared_ptr<os::sim::SimBusLog> log = std::make_shared<os::sim::SimBusLog>();
    DDCService service{executor};
    std::map<std::uint32_t, std::shared_ptr<SimDDCMonitor>> monitors;

    std::shared_ptr<SimDDCMonitor> attach(std::uint32_t id, const char* ddcJson = "{}") {
        auto config = os::sim::SimDDCConfig::fromJson(*json::parse(ddcJson));
        auto monitor = std::make_shared<SimDDCMonitor>(
            "DP-" + std::to_string(id), *config, [e = executor] { return e->now(); }, log);
        monitors[id] = monitor;
        DDCService::Transports transports;
        for (auto& [display, m] : monitors)
            transports[display] = std::make_shared<os::sim::SimDDCTransport>(m, Bytes{});
        service.setTransports(transports);
        return monitor;
    }

    std::optional<VCPValue> read(std::uint8_t code, std::uint32_t display) {
        std::optional<std::optional<VCPValue>> result;
        service.read(code, display, [&](std::optional<VCPValue> v) { result = v; });
        executor->runUntilIdle();
        EXPECT_TRUE(result.has_value()) << "read never finished";
        return result.value_or(std::nullopt);
    }
};

long ms(const SimBusTransfer& t) { return static_cast<long>(t.time / 1ms); }

// "set 0x10=10@10" … compact lines of what the bus saw.
std::vector<std::string> trace(const std::vector<SimBusTransfer>& transfers) {
    std::vector<std::string> lines;
    for (const auto& t : transfers) lines.push_back(t.location + " " + t.note + "@" + std::to_string(ms(t)));
    return lines;
}

int count(const std::vector<SimBusTransfer>& transfers, std::string_view prefix) {
    int n = 0;
    for (const auto& t : transfers) n += t.note.starts_with(prefix);
    return n;
}

ddc::Timing timing(int writeDelay, int readDelay, int writeCount, int readRetries, bool ignoreChecksum = false) {
    return ddc::Timing{true, writeDelay, readDelay, writeCount, readRetries, ignoreChecksum};
}

} // namespace

TEST(DDCService, CoalescesToTheLatestValue) {
    Bench b;
    auto monitor = b.attach(1);
    b.service.write(0x10, 10, 1);
    b.executor->runReady(); // the drain has taken 10 and waits its write delay
    b.service.write(0x10, 20, 1);
    b.service.write(0x10, 30, 1);
    b.executor->runUntilIdle();
    EXPECT_EQ(trace(monitor->transfers()),
              (std::vector<std::string>{"DP-1 set 0x10=10@10", "DP-1 set 0x10=10@20", "DP-1 set 0x10=30@30",
                                        "DP-1 set 0x10=30@40"}));
    EXPECT_EQ(b.service.writesSent(), 2u);
    EXPECT_EQ(monitor->value(0x10)->current, 30);
    EXPECT_FALSE(b.service.isDraining(1));

    // A hundred values before the drain runs: one value reaches the bus.
    for (std::uint16_t v = 0; v < 100; ++v) b.service.write(0x12, v, 1);
    b.executor->runUntilIdle();
    auto sets = monitor->acceptedSets();
    ASSERT_EQ(sets.size(), 6u);
    EXPECT_EQ(sets[4], (std::pair<std::uint8_t, std::uint16_t>{0x12, 99}));
    EXPECT_EQ(sets[5], sets[4]);
}

TEST(DDCService, RepeatsEachValueWriteCountTimes) {
    struct Case {
        int writeCount;
        std::vector<long> times;
    };
    for (const auto& c : {Case{0, {10}}, Case{1, {10}}, Case{3, {10, 20, 30}}}) {
        Bench b;
        auto monitor = b.attach(1);
        b.service.setTiming(timing(10, 50, c.writeCount, 4), 1);
        b.service.write(0x62, 30, 1);
        b.executor->runUntilIdle();
        std::vector<long> times;
        for (const auto& t : monitor->transfers()) {
            EXPECT_EQ(t.bytes, (Bytes{0x51, 0x84, 0x03, 0x62, 0x00, 0x1E, 0xC4})) << "real Set VCP frame";
            times.push_back(ms(t));
        }
        EXPECT_EQ(times, c.times) << "writeCount " << c.writeCount;
    }
}

TEST(DDCService, DropsWritesItMayNotSend) {
    Bench b;
    auto monitor = b.attach(1, R"({"vcp":[{"code":"0x10","value":5,"maximum":100},{"code":"0x20","value":0,"maximum":10}]})");
    b.service.write(0x20, 3, 1); // unknown code without the flag
    b.service.write(0x10, 7, 2); // no transport: not kept for later
    b.executor->runUntilIdle();
    EXPECT_TRUE(monitor->transfers().empty());
    b.attach(2);
    b.executor->runUntilIdle();
    EXPECT_TRUE(b.monitors[2]->transfers().empty());

    b.service.write(0x20, 3, 1, /*allowingAnyCode*/ true);
    b.executor->runUntilIdle();
    EXPECT_EQ(monitor->value(0x20)->current, 3);

    DDCSettings off;
    off.enabled = false;
    b.service.setSettings(off, 1);
    b.log->clear();
    b.service.write(0x10, 50, 1);
    EXPECT_EQ(b.read(0x10, 1), std::nullopt);
    EXPECT_TRUE(b.log->transfers().empty()) << "DDC/CI off: the bus stays quiet";
}

TEST(DDCService, DroppedTransportsDropWaitingValuesButFinishTheCurrentOne) {
    Bench b;
    auto monitor = b.attach(1);
    b.service.write(0x10, 40, 1);
    b.service.write(0x12, 60, 1);
    b.executor->runReady(); // brightness taken, in its first wait
    b.service.setTransports({});
    b.executor->runUntilIdle();
    EXPECT_EQ(monitor->acceptedSets(), (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{0x10, 40}, {0x10, 40}}));
    EXPECT_FALSE(b.service.isDraining(1));
    EXPECT_FALSE(b.service.hasTransport(1));
}

TEST(DDCService, ReadsWithPacingAndRetries) {
    {
        Bench b;
        auto monitor = b.attach(1);
        EXPECT_EQ(b.read(0x10, 1), (VCPValue{50, 100}));
        auto t = monitor->transfers();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].bytes, (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
        EXPECT_EQ(ms(t[0]), 10) << "write delay before the request";
        EXPECT_EQ(ms(t[1]), 60) << "read delay before the reply";
        EXPECT_EQ(t[1].bytes, (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2}));
    }
    {
        // Two bad checksums, then a good reply: three attempts, 20 ms apart.
        Bench b;
        auto monitor = b.attach(1, R"({"faults":{"badChecksum":2}})");
        EXPECT_EQ(b.read(0x10, 1), (VCPValue{50, 100}));
        auto t = monitor->transfers();
        EXPECT_EQ(count(t, "get"), 3);
        ASSERT_EQ(t.size(), 6u);
        EXPECT_EQ(ms(t[2]), 60 + 20 + 10);
    }
    {
        Bench b;
        b.attach(1, R"({"faults":{"badChecksum":true}})");
        b.service.setTiming(timing(10, 50, 2, 4, /*ignoreChecksum*/ true), 1);
        EXPECT_EQ(b.read(0x10, 1), (VCPValue{50, 100}));
        EXPECT_EQ(count(b.log->transfers(), "get"), 1);
    }
    struct Case {
        const char* what;
        const char* ddc;
        int retries;
        int attempts;
    };
    const Case failing[] = {
        {"unsupported costs one attempt", R"({"faults":{"unsupported":["0x10"]}})", 4, 1},
        {"code missing from the table", R"({"vcp":[{"code":18,"value":1,"maximum":2}]})", 4, 1},
        {"no reply: every attempt", R"({"faults":{"noReply":true}})", 4, 5},
        {"wrong code: every attempt", R"({"faults":{"wrongCode":true}})", 4, 5},
        {"retries -1 means one attempt", R"({"faults":{"noReply":true}})", -1, 1},
    };
    for (const auto& c : failing) {
        Bench b;
        b.attach(1, c.ddc);
        b.service.setTiming(timing(10, 50, 2, c.retries), 1);
        EXPECT_EQ(b.read(0x10, 1), std::nullopt) << c.what;
        EXPECT_EQ(count(b.log->transfers(), "get"), c.attempts) << c.what;
    }
}

// Only result code 1 means "no such control": a reply with another non-zero result code
// went wrong on the way and is asked again, like a bad checksum.
TEST(DDCService, AResultCodeOtherThanOneIsRetriedNotTakenAsUnsupported) {
    Bench b;
    auto monitor = b.attach(1, R"({"faults":{"badResult":2}})");
    std::optional<DDCService::ReadResult> result;
    b.service.readResult(0x10, 1, [&](const DDCService::ReadResult& r) { result = r; });
    b.executor->runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, (VCPValue{50, 100}));
    EXPECT_EQ(count(monitor->transfers(), "get"), 3);
    EXPECT_EQ(count(monitor->transfers(), "reply: result code 2"), 2);
}

// Another program holding the bus is neither a lost reply nor a missing control: the step
// waits for it without using up the read's attempts or a write's repetitions, and a bus
// that stays busy ends the read as busy.
TEST(DDCService, ABusyBusIsWaitedForAndToldApart) {
    const int tries = ddc::kBusyTries;
    {
        // One attempt allowed, the bus busy for the first two transfers: still read.
        Bench b;
        auto monitor = b.attach(1, R"({"faults":{"busy":2}})");
        b.service.setTiming(timing(10, 50, 2, 0), 1);
        EXPECT_EQ(b.read(0x10, 1), (VCPValue{50, 100}));
        EXPECT_EQ(count(monitor->transfers(), "busy"), 2);
        EXPECT_EQ(count(monitor->transfers(), "get"), 1);
    }
    {
        // Busy for good: given up after the busy tries, told as busy, not as no answer.
        Bench b;
        auto monitor = b.attach(1, R"({"faults":{"busy":true}})");
        std::optional<DDCService::ReadResult> result;
        b.service.readResult(0x10, 1, [&](const DDCService::ReadResult& r) { result = r; });
        b.executor->runUntilIdle();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->busy());
        EXPECT_FALSE(result->value);
        EXPECT_EQ(count(monitor->transfers(), "busy"), tries);
        EXPECT_EQ(count(monitor->transfers(), "get"), 0);
    }
    {
        // A write kept off the bus goes out once the bus is free, every repetition of it.
        Bench b;
        auto monitor = b.attach(1, R"({"faults":{"busy":3}})");
        b.service.write(0x10, 70, 1);
        b.executor->runUntilIdle();
        EXPECT_EQ(monitor->acceptedSets(), (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{0x10, 70}, {0x10, 70}}));
        EXPECT_EQ(monitor->value(0x10)->current, 70);
    }
    {
        // Busy for good: the value is given up without filling the bus with attempts.
        Bench b;
        auto monitor = b.attach(1, R"({"faults":{"busy":true}})");
        b.service.write(0x10, 70, 1);
        b.executor->runUntilIdle();
        EXPECT_EQ(count(monitor->transfers(), "busy"), tries);
        EXPECT_TRUE(monitor->acceptedSets().empty());
        EXPECT_FALSE(b.service.isDraining(1));
    }
}

TEST(DDCService, SlowMonitorNeedsALongerReadDelay) {
    Bench b;
    b.attach(1, R"({"faults":{"slowReplyMs":80}})");
    EXPECT_EQ(b.read(0x10, 1), std::nullopt);
    b.service.setTiming(timing(10, 100, 2, 4), 1);
    EXPECT_EQ(b.read(0x10, 1), (VCPValue{50, 100}));
}

TEST(DDCService, AReadOwnsItsChannelFromRequestToReply) {
    // A write queued while the read waits for its reply goes out after the reply.
    {
        Bench b;
        auto monitor = b.attach(1);
        std::optional<VCPValue> value;
        b.service.read(0x10, 1, [&](auto v) { value = v; });
        b.executor->advance(15ms); // request sent at 10, reply due at 60
        b.service.write(0x12, 40, 1);
        b.executor->runUntilIdle();
        EXPECT_EQ(value, (VCPValue{50, 100}));
        EXPECT_EQ(trace(monitor->transfers()),
                  (std::vector<std::string>{"DP-1 get 0x10@10", "DP-1 reply@60", "DP-1 set 0x12=40@70",
                                            "DP-1 set 0x12=40@80"}));
    }
    // A read behind a draining value takes the channel between two repetitions.
    {
        Bench b;
        auto monitor = b.attach(1);
        b.service.write(0x12, 40, 1);
        b.executor->runReady();
        std::optional<VCPValue> value;
        b.service.read(0x12, 1, [&](auto v) { value = v; });
        b.executor->runUntilIdle();
        EXPECT_EQ(value, (VCPValue{40, 100}));
        EXPECT_EQ(trace(monitor->transfers()),
                  (std::vector<std::string>{"DP-1 set 0x12=40@10", "DP-1 get 0x12@20", "DP-1 reply@70",
                                            "DP-1 set 0x12=40@80"}));
    }
    // Another display's writes interleave freely with the read.
    {
        Bench b;
        b.attach(1);
        b.attach(2);
        b.service.read(0x10, 1, [](auto) {});
        b.service.write(0x10, 70, 2);
        b.executor->runUntilIdle();
        EXPECT_EQ(trace(b.log->transfers()),
                  (std::vector<std::string>{"DP-1 get 0x10@10", "DP-2 set 0x10=70@10", "DP-2 set 0x10=70@20",
                                            "DP-1 reply@60"}));
    }
}

TEST(DDCService, ClampsStoredTiming) {
    Bench b;
    auto monitor = b.attach(1);
    DDCSettings hostile;
    hostile.writeDelay = 1'000'000'000'000;
    hostile.readDelay = -7;
    hostile.writeCount = 4'000'000'000;
    hostile.readRetries = 1'000'000;
    b.service.setSettings(hostile, 1);
    auto t = b.service.timing(1);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, timing(ddc::kMaxDelayMs, 0, ddc::kMaxWriteCount, ddc::kMaxReadRetries));
    b.service.write(0x10, 1, 1);
    b.executor->runUntilIdle();
    auto transfers = monitor->transfers();
    ASSERT_EQ(transfers.size(), static_cast<std::size_t>(ddc::kMaxWriteCount));
    EXPECT_EQ(ms(transfers.back()), ddc::kMaxWriteCount * ddc::kMaxDelayMs);
}

TEST(DDCService, ThreadExecutorEndToEnd) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    auto executor = std::make_shared<Executor>(Executor::Mode::thread);
    DDCService service(executor);
    auto config = os::sim::SimDDCConfig::fromJson(*json::parse("{}"));
    auto monitor = std::make_shared<SimDDCMonitor>("DP-1", *config);
    service.setTransports({{1, std::make_shared<os::sim::SimDDCTransport>(monitor, Bytes{})}});
    service.setTiming(timing(0, 0, 1, 0), 1);

    for (std::uint16_t v = 1; v <= 50; ++v) service.write(0x10, v, 1);
    std::promise<void> flushed;
    service.flush(1, [&] { flushed.set_value(); });
    ASSERT_EQ(flushed.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(monitor->value(0x10)->current, 50) << "the last value always arrives";
    EXPECT_LE(monitor->acceptedSets().size(), 50u);

    // A read delivered on the main thread through the event loop.
    QObject receiver;
    std::optional<VCPValue> value;
    bool onMain = false;
    service.read(0x10, 1, &receiver, [&](auto v) {
        value = v;
        onMain = QThread::currentThread() == app.thread();
    });
    QElapsedTimer timer;
    timer.start();
    while (!value && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(value, (VCPValue{50, 100}));
    EXPECT_TRUE(onMain);
}

TEST(DDCService, GoesAwayWithWorkInFlight) {
    // Drains mid-wait, a read parked on a busy channel, a thread executor mid-sleep:
    // nothing runs after the service is gone and nothing leaks (ASan builds check).
    {
        Bench b;
        b.attach(1);
        b.service.write(0x10, 1, 1);
        b.executor->runReady();
        b.service.read(0x10, 1, [](auto) { ADD_FAILURE() << "ran after shutdown"; });
        b.executor->runReady();
    }
    auto executor = std::make_shared<Executor>(Executor::Mode::thread);
    auto service = std::make_unique<DDCService>(executor);
    auto config = os::sim::SimDDCConfig::fromJson(*json::parse("{}"));
    auto monitor = std::make_shared<SimDDCMonitor>("DP-1", *config);
    service->setTransports({{1, std::make_shared<os::sim::SimDDCTransport>(monitor, Bytes{})}});
    service->setTiming(timing(1000, 1000, 8, 10), 1);
    service->write(0x10, 1, 1);
    service->read(0x12, 1, [](auto) {});
    // The executor runs in order: once a job posted after them has run, the write has
    // begun and sleeps, and the read waits behind it.
    std::atomic<bool> reached{false};
    executor->post([&] { reached = true; });
    ASSERT_TRUE(test::pollUntil([&] { return reached.load(); }));
    service.reset();
    executor->post([] { ADD_FAILURE() << "posted after shutdown"; });
    EXPECT_TRUE(monitor->transfers().empty());
}

TEST(DDCService, MainThreadReadIsSkippedWhenItsReceiverIsGone) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Bench b;
    b.attach(1);
    bool called = false;
    auto receiver = std::make_unique<QObject>();
    b.service.read(0x10, 1, receiver.get(), [&](auto) { called = true; });
    b.executor->runUntilIdle();
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
