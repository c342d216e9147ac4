#pragma once
// Simulated DDC/CI monitors for the sim machine. A monitor answers real request
// packets (host address 0x51 first, frame checksum checked), keeps a VCP table with
// maxima, answers Get VCP Feature with 11-byte replies, and injects faults on demand.
// Every transfer is recorded with its time on the monitor's clock.
//
// A monitor is built from the "ddc" member of a rig display (format in docs/sim-ddc.md).
// It is thread-safe: the DDC executor talks to it while tests read its record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/ddc/vcp.hpp"
#include "os/ddc/i2c_ports.hpp"

namespace vistrel::os::sim {

using SimClock = std::function<std::chrono::nanoseconds()>;
// Monotonic time since an arbitrary start.
SimClock steadySimClock();

// Faults a monitor injects. Counters: 0 off, n > 0 the next n times, -1 always.
struct SimDDCFaults {
    int badChecksum = 0; // replies whose checksum byte is broken
    int noReply = 0;     // reads that get no answer (the read fails)
    int wrongCode = 0;   // replies that echo another code
    int badResult = 0;   // replies whose result code is 2: neither "ok" nor "unsupported"
    int busy = 0;        // transfers refused: another program holds the device
    std::set<std::uint8_t> unsupported; // codes answered with result code 1 (and never set)
    int slowReplyMs = 0; // a reply is ready only this long after its request; earlier reads fail

    friend bool operator==(const SimDDCFaults&, const SimDDCFaults&) = default;
};

// The "faults" object of a monitor's member (docs/sim-ddc.md).
std::optional<SimDDCFaults> readFaults(const json::Json& value, std::string* error = nullptr);
json::Json toJson(const SimDDCFaults& faults);

struct SimDDCConfig {
    std::map<std::uint8_t, VCPValue> vcp; // the codes the monitor supports
    std::string capabilities;             // its capabilities string (may be empty)
    SimDDCFaults faults;

    // Nothing (and `error` filled) when the member does not read.
    static std::optional<SimDDCConfig> fromJson(const json::Json& value, std::string* error = nullptr);
    json::Json toJson() const;
};

// One transfer as it crossed the bus.
struct SimBusTransfer {
    std::uint64_t sequence = 0;
    std::chrono::nanoseconds time{0};
    std::string location;
    bool isWrite = false;
    std::uint8_t address = 0;       // 7-bit
    std::vector<std::uint8_t> bytes; // written bytes, or the reply read
    bool acknowledged = false;       // false: no device answered (the transfer failed)
    std::string note; // "set 0x10=50", "get 0x10", "reply", "ignored: bad checksum", "no reply" …
};

// The record of every transfer on the sim buses, shared by the monitors of one machine.
class SimBusLog {
public:
    void append(SimBusTransfer transfer);
    std::vector<SimBusTransfer> transfers() const;
    std::vector<SimBusTransfer> transfers(const std::string& location) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<SimBusTransfer> transfers_;
    std::uint64_t next_ = 1;
};

class SimDDCMonitor {
public:
    SimDDCMonitor(std::string location, SimDDCConfig config, SimClock clock = steadySimClock(),
                  std::shared_ptr<SimBusLog> log = std::make_shared<SimBusLog>());

    // Bus side: what an adapter does to the monitor. `bytes` of a write start with the
    // host address. False when nobody acknowledged.
    bool i2cWrite(std::uint8_t address, std::span<const std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> i2cRead(std::uint8_t address, std::size_t count);
    // Whether another program holds the bus for the next transfer (the busy fault); a busy
    // transfer is recorded and reaches nothing.
    bool takeBusy(bool isWrite, std::uint8_t address);

    // Control side (tests, the sim control API).
    const std::string& location() const { return location_; }
    std::optional<VCPValue> value(std::uint8_t code) const;
    void setValue(std::uint8_t code, VCPValue value);
    SimDDCFaults faults() const;
    void setFaults(SimDDCFaults faults);
    std::string capabilities() const;
    void setClock(SimClock clock);

    std::vector<SimBusTransfer> transfers() const { return log_->transfers(location_); }
    // The Set VCP Feature requests the monitor accepted, in order: (code, value).
    std::vector<std::pair<std::uint8_t, std::uint16_t>> acceptedSets() const;
    const std::shared_ptr<SimBusLog>& log() const { return log_; }

private:
    void record(bool isWrite, std::uint8_t address, std::span<const std::uint8_t> bytes, bool ack, std::string note);
    static bool take(int& counter);

    mutable std::mutex mutex_;
    std::string location_;
    SimDDCConfig config_;
    SimClock clock_;
    std::shared_ptr<SimBusLog> log_;
    std::optional<std::uint8_t> pendingGet_;
    std::chrono::nanoseconds pendingSince_{0};
};

// The transport of a sim port: frames requests like the Linux transport does.
class SimDDCTransport : public DDCTransport {
public:
    SimDDCTransport(std::shared_ptr<SimDDCMonitor> monitor, std::vector<std::uint8_t> edid,
                    std::uint8_t chipAddress = 0x37);
    bool write(std::span<const std::uint8_t> request) override;
    std::optional<std::vector<std::uint8_t>> read(std::size_t count) override;
    std::optional<std::vector<std::uint8_t>> edid() override;
    TransferFailure lastFailure() const override { return lastFailure_; }

private:
    std::shared_ptr<SimDDCMonitor> monitor_;
    TransferFailure lastFailure_ = TransferFailure::none;
    std::vector<std::uint8_t> edid_;
    std::uint8_t chipAddress_;
};

// One connected rig display as the sim machine describes it: its connector name, its
// EDID and its raw "ddc" member (null for a monitor without DDC/CI).
struct SimDDCPortSource {
    std::string location;
    std::vector<std::uint8_t> edid;
    json::Json ddc;
};

// The sim machine's I2C ports. `source` lists the connected displays at each discovery;
// a monitor keeps its state across discoveries while its location and EDID stay.
class SimI2CPorts : public I2CPorts {
public:
    using Source = std::function<std::vector<SimDDCPortSource>()>;
    explicit SimI2CPorts(Source source, SimClock clock = steadySimClock());

    std::vector<I2CPort> externalPorts() override;

    // The monitor on a connector (created at discovery), or nothing.
    std::shared_ptr<SimDDCMonitor> monitor(const std::string& location) const;
    const std::shared_ptr<SimBusLog>& log() const { return log_; }

private:
    struct Entry {
        std::vector<std::uint8_t> edid;
        std::string ddcText;
        std::shared_ptr<SimDDCMonitor> monitor;
    };
    Source source_;
    SimClock clock_;
    std::shared_ptr<SimBusLog> log_ = std::make_shared<SimBusLog>();
    mutable std::mutex mutex_;
    std::map<std::string, Entry> monitors_;
};

} // namespace vistrel::os::sim
