/*
 * Simulates DDC/CI monitors down to the framed bytes, from their JSON configuration to a record of
 * the bus. SimI2CPorts turns the displays its source lists into monitors, one per connector, and
 * hands out transports on them. A transport asks takeBusy first and then calls i2cWrite or
 * i2cRead; a Get request has to be written before a read can return its reply. A monitor's mutex
 * guards its table, faults, clock and pending request. The log has its own mutex, taken while the
 * monitor's is held and never the other way round.
 */
#include "os/ddc/sim_monitor.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/ddc/ddc_packet.hpp"

namespace vistrel::os::sim {

// The start is captured by value, so each clock made here counts from its own zero. Times are
// comparable only between monitors that share one clock or copies of it.
SimClock steadySimClock() {
    const auto start = std::chrono::steady_clock::now();
    return [start] { return std::chrono::steady_clock::now() - start; };
}

// ---- configuration ----

namespace {

// Accepts a number or a text. Base 0 lets the prefix choose the radix, so "0x10" and "16" both
// give 16, while "010" is octal and gives 8.
std::optional<std::uint8_t> readCode(const json::Json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        try {
            std::size_t used = 0;
            unsigned long v = std::stoul(text, &used, 0);
            // std::stoul stops at the first character it can't use, so "0x10z" is caught only by
            // comparing the used length. "-1" wraps to a huge value and fails the range check.
            if (used != text.size() || v > 0xFF) return std::nullopt;
            return static_cast<std::uint8_t>(v);
        } catch (...) {
            return std::nullopt;
        }
    }
    return json::readInteger<std::uint8_t>(value);
}

// false/true/n → 0/-1/n
std::optional<int> readCounter(const json::Json& value) {
    if (auto b = json::readBool(value)) return *b ? -1 : 0;
    auto n = json::readInteger<int>(value);
    if (!n || *n < -1) return std::nullopt;
    return n;
}

// The inverse of readCounter: 0 becomes false, -1 becomes true and 3 stays 3, so faults written
// out can be read back.
json::Json counterJson(int counter) {
    if (counter == 0) return false;
    if (counter < 0) return true;
    return counter;
}

// Rows are {code, {current, maximum}}. The table applies only when the member has no "vcp" at all;
// an empty "vcp" object gives a monitor that supports no code.
std::map<std::uint8_t, VCPValue> defaultTable() {
    return {{0x10, {50, 100}}, {0x12, {50, 100}}, {0x14, {5, 11}},   {0x16, {50, 100}}, {0x18, {50, 100}},
            {0x1A, {50, 100}}, {0x60, {0x0F, 0x12}}, {0x62, {30, 100}}, {0x8D, {2, 2}},    {0xD6, {1, 5}}};
}

// Lists the codes in ascending order, since the map is sorted. A table of 0x10 and 0x60 gives
// vcp(10 60(0F 11 12)).
std::string defaultCapabilities(const std::map<std::uint8_t, VCPValue>& table) {
    std::string codes;
    for (const auto& [code, v] : table) {
        if (!codes.empty()) codes += ' ';
        codes += fmt::format("{:02X}", code);
        if (code == 0x60) codes += "(0F 11 12)";
    }
    return fmt::format("(prot(monitor)type(lcd)model(Sim Monitor)vcp({})mccs_ver(2.2))", codes);
}

} // namespace

// Starts from a result with all faults off and fills in the members found, so absent ones stay off
// and unknown names are ignored. The first bad member ends the parse with no result; `error` may
// be null.
std::optional<SimDDCFaults> readFaults(const json::Json& value, std::string* error) {
    auto failFaults = [&](std::string what) -> std::optional<SimDDCFaults> {
        if (error) *error = std::move(what);
        return std::nullopt;
    };
    const json::Json* faults = &value;
    SimDDCFaults result;
    if (!faults->is_object()) return failFaults("ddc.faults: not an object");
    // The pointers refer to fields of `result`, which lets one loop body parse the five counters
    // alike.
    for (auto [name, field] : {std::pair{"badChecksum", &result.badChecksum},
                               std::pair{"noReply", &result.noReply},
                               std::pair{"wrongCode", &result.wrongCode},
                               std::pair{"badResult", &result.badResult},
                               std::pair{"busy", &result.busy}}) {
        if (const auto* m = json::member(*faults, name)) {
            auto n = readCounter(*m);
            if (!n) return failFaults(fmt::format("ddc.faults.{}: true, false or a count", name));
            *field = *n;
        }
    }
    if (const auto* m = json::member(*faults, "unsupported")) {
        if (!m->is_array()) return failFaults("ddc.faults.unsupported: not a list");
        for (const auto& c : *m) {
            auto code = readCode(c);
            if (!code) return failFaults("ddc.faults.unsupported: not a code");
            result.unsupported.insert(*code);
        }
    }
    if (const auto* m = json::member(*faults, "slowReplyMs")) {
        auto n = json::readInteger<int>(*m);
        if (!n || *n < 0) return failFaults("ddc.faults.slowReplyMs: not a count of milliseconds");
        result.slowReplyMs = *n;
    }
    return result;
}

json::Json toJson(const SimDDCFaults& faults) {
    json::Json unsupportedList = json::Json::array();
    for (auto code : faults.unsupported) unsupportedList.push_back(fmt::format("0x{:02X}", code));
    return {{"badChecksum", counterJson(faults.badChecksum)},
            {"noReply", counterJson(faults.noReply)},
            {"wrongCode", counterJson(faults.wrongCode)},
            {"badResult", counterJson(faults.badResult)},
            {"busy", counterJson(faults.busy)},
            {"unsupported", unsupportedList},
            {"slowReplyMs", faults.slowReplyMs}};
}

std::optional<SimDDCConfig> SimDDCConfig::fromJson(const json::Json& value, std::string* error) {
    auto fail = [&](std::string what) -> std::optional<SimDDCConfig> {
        if (error) *error = std::move(what);
        return std::nullopt;
    };
    if (!value.is_object()) return fail("ddc: not an object");
    SimDDCConfig config;
    if (const auto* vcp = json::member(value, "vcp")) {
        // {"0x10": {"value": 50, "max": 100}, …}, or a list of {"code", "value", "maximum"}.
        auto readRow = [&](const json::Json& codeJson, const json::Json& row) {
            const auto* current = json::member(row, "value");
            const auto* maximum = json::member(row, "max");
            if (!maximum) maximum = json::member(row, "maximum");
            auto c = readCode(codeJson);
            auto v = current ? json::readInteger<std::uint16_t>(*current) : std::nullopt;
            auto m = maximum ? json::readInteger<std::uint16_t>(*maximum) : std::nullopt;
            if (!c || !v || !m) return false;
            // A code listed twice keeps its last row, and "0x10" and "16" count as the same code.
            config.vcp[*c] = VCPValue{*v, *m};
            return true;
        };
        if (vcp->is_object()) {
            for (const auto& [code, row] : vcp->items())
                if (!readRow(json::Json(code), row)) return fail("ddc.vcp: each entry needs a code, value and max");
        } else if (vcp->is_array()) {
            for (const auto& row : *vcp) {
                const auto* code = json::member(row, "code");
                if (!code || !readRow(*code, row)) return fail("ddc.vcp: each entry needs a code, value and max");
            }
        } else {
            return fail("ddc.vcp: not an object");
        }
    } else {
        config.vcp = defaultTable();
    }
    if (const auto* caps = json::member(value, "capabilities")) {
        auto text = json::readString(*caps);
        if (!text) return fail("ddc.capabilities: not a text");
        config.capabilities = *text;
    } else {
        // Built from config.vcp, so it must come after the table has been read or defaulted.
        config.capabilities = defaultCapabilities(config.vcp);
    }
    if (const auto* faults = json::member(value, "faults")) {
        // readFaults fills `error` itself, so the message is passed on unchanged.
        auto read = readFaults(*faults, error);
        if (!read) return std::nullopt;
        config.faults = *read;
    }
    return config;
}

json::Json SimDDCConfig::toJson() const {
    json::Json table = json::Json::object();
    for (const auto& [code, v] : vcp) table[fmt::format("0x{:02X}", code)] = {{"value", v.current}, {"max", v.maximum}};
    // The sim:: qualifier is needed because this member function hides the free toJson of the same
    // name.
    return {{"vcp", table}, {"capabilities", capabilities}, {"faults", sim::toJson(faults)}};
}

// ---- bus log ----

void SimBusLog::append(SimBusTransfer transfer) {
    std::lock_guard lock(mutex_);
    // Numbering under the same lock as the insertion keeps the sequence equal to the order in the
    // list. clear() leaves the counter alone, so numbers go on rising after it.
    transfer.sequence = next_++;
    transfers_.push_back(std::move(transfer));
}

std::vector<SimBusTransfer> SimBusLog::transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

std::vector<SimBusTransfer> SimBusLog::transfers(const std::string& location) const {
    std::lock_guard lock(mutex_);
    std::vector<SimBusTransfer> result;
    for (const auto& t : transfers_)
        if (t.location == location) result.push_back(t);
    return result;
}

void SimBusLog::clear() {
    std::lock_guard lock(mutex_);
    transfers_.clear();
}

// ---- monitor ----

SimDDCMonitor::SimDDCMonitor(std::string location, SimDDCConfig config, SimClock clock,
                             std::shared_ptr<SimBusLog> log)
    : location_(std::move(location)), config_(std::move(config)), clock_(std::move(clock)), log_(std::move(log)) {}

// Tells whether a fault strikes now and uses up one count. With 2 it returns true twice and then
// false; a negative counter is never changed and so strikes forever. The counters are part of
// config_, so callers hold mutex_.
bool SimDDCMonitor::take(int& counter) {
    if (counter == 0) return false;
    if (counter > 0) --counter;
    return true;
}

// Expects mutex_ to be held, because it reads clock_, which setClock can replace. It must not lock
// by itself, as std::mutex is not recursive.
void SimDDCMonitor::record(bool isWrite, std::uint8_t address, std::span<const std::uint8_t> bytes, bool ack,
                           std::string note) {
    SimBusTransfer t;
    t.time = clock_();
    t.location = location_;
    t.isWrite = isWrite;
    t.address = address;
    t.bytes.assign(bytes.begin(), bytes.end());
    t.acknowledged = ack;
    t.note = std::move(note);
    log_->append(std::move(t));
}

// Checks the address, then the frame, then the request. Only a wrong address returns false; a
// malformed or unknown request is acknowledged and dropped, so true does not mean that a value
// changed. The note in the log tells the two apart.
bool SimDDCMonitor::i2cWrite(std::uint8_t address, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (address != DDCPacket::chipAddress) {
        record(true, address, bytes, false,
               address == DDCPacket::edidAddress ? "nak: write to edid memory" : "nak: no device");
        return false;
    }
    auto ignore = [&](const char* why) {
        record(true, address, bytes, true, fmt::format("ignored: {}", why));
        return true; // the monitor acknowledges bytes it then drops, as real ones do
    };
    if (bytes.size() < 3 || bytes[0] != DDCPacket::hostAddress) return ignore("no host address");
    // The low seven bits hold the payload length, and three more bytes surround the payload: host
    // address, length byte and checksum. A Set has 4 payload bytes and 7 in all, a Get has 2 and
    // 5.
    const std::size_t length = bytes[1] & 0x7F;
    if ((bytes[1] & 0x80) == 0 || bytes.size() != length + 3) return ignore("bad length");
    if (DDCPacket::checksum(bytes.subspan(1, length + 1), DDCPacket::hostAddress) != bytes.back())
        return ignore("bad checksum");
    auto payload = bytes.subspan(2, length);
    if (payload.size() == 4 && payload[0] == 0x03) {
        std::uint8_t code = payload[1];
        // High byte first: 0x01 0x2C is 300.
        std::uint16_t value = static_cast<std::uint16_t>(payload[2] << 8 | payload[3]);
        auto it = config_.vcp.find(code);
        if (it == config_.vcp.end() || config_.faults.unsupported.contains(code))
            return ignore("unsupported code");
        // Clamps to the maximum, so 300 on a code with maximum 100 stores 100, while the note and
        // the recorded bytes still show 300.
        it->second.current = std::min(value, it->second.maximum);
        record(true, address, bytes, true, fmt::format("set 0x{:02X}={}", code, value));
        return true;
    }
    if (payload.size() == 2 && payload[0] == 0x01) {
        // Only one request can be pending: a second Get replaces the first and restarts the wait
        // for the reply. A Set leaves it as it is.
        pendingGet_ = payload[1];
        pendingSince_ = clock_();
        record(true, address, bytes, true, fmt::format("get 0x{:02X}", payload[1]));
        return true;
    }
    return ignore("unknown request");
}

std::optional<std::vector<std::uint8_t>> SimDDCMonitor::i2cRead(std::uint8_t address, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (address != DDCPacket::chipAddress) {
        record(false, address, {}, false, "nak: no device");
        return std::nullopt;
    }
    // Tested before the pending request, so a read with nothing requested also uses up a count.
    // The request stays pending, and a later read can still get its reply.
    if (take(config_.faults.noReply)) {
        record(false, address, {}, false, "no reply");
        return std::nullopt;
    }
    if (!pendingGet_) {
        record(false, address, {}, false, "no reply: nothing requested");
        return std::nullopt;
    }
    // A read that comes too early keeps the request pending and the time running. With slowReplyMs
    // at 40, a read after 30 ms fails and one after 50 ms is answered.
    if (clock_() - pendingSince_ < std::chrono::milliseconds(config_.faults.slowReplyMs)) {
        record(false, address, {}, false, "no reply: not ready");
        return std::nullopt;
    }
    std::uint8_t code = *pendingGet_;
    // A request is answered once; another read needs a new Get, even if this reply is about to be
    // spoilt by a fault.
    pendingGet_.reset();
    auto it = config_.vcp.find(code);
    bool supported = it != config_.vcp.end() && !config_.faults.unsupported.contains(code);
    // Flipping the lowest bit gives a code that surely differs from the one asked for, such as
    // 0x11 for 0x10.
    std::uint8_t echo = take(config_.faults.wrongCode) ? static_cast<std::uint8_t>(code ^ 0x01) : code;
    // The order of the operands matters: an unsupported code already has its own result code, so
    // it doesn't use up a badResult count.
    const bool badResult = supported && take(config_.faults.badResult);
    auto reply = supported ? DDCPacket::reply(echo, it->second.current, it->second.maximum, badResult ? 0x02 : 0x00)
                           : DDCPacket::reply(echo, 0, 0, 0x01);
    std::string note = !supported ? "reply: unsupported" : badResult ? "reply: result code 2" : "reply";
    if (take(config_.faults.badChecksum)) {
        // Inverting the byte guarantees a mismatch. It has to happen before the resize below,
        // after which the last byte may be padding and not the checksum.
        reply.back() ^= 0xFF;
        note += ", bad checksum";
    }
    // The caller gets exactly `count` bytes: an 11-byte reply read with a count of 16 ends in five
    // zeros, and a smaller count cuts the end off, checksum included.
    reply.resize(count, 0);
    record(false, address, reply, true, note);
    return reply;
}

// Reads and writes draw on the same counter, so a count of 2 may refuse one write and the read
// after it. The pending request is not touched.
bool SimDDCMonitor::takeBusy(bool isWrite, std::uint8_t address) {
    std::lock_guard lock(mutex_);
    if (!take(config_.faults.busy)) return false;
    record(isWrite, address, {}, false, "busy: another program holds the device");
    return true;
}

// Looks only at the table: a code listed in the unsupported fault still shows its value here,
// though bus reads of it are refused.
std::optional<VCPValue> SimDDCMonitor::value(std::uint8_t code) const {
    std::lock_guard lock(mutex_);
    auto it = config_.vcp.find(code);
    if (it == config_.vcp.end()) return std::nullopt;
    return it->second;
}

// Stores the pair as given, without the clamp of a bus write and without a log entry. A code not
// yet in the table becomes supported, but the capabilities text doesn't change.
void SimDDCMonitor::setValue(std::uint8_t code, VCPValue value) {
    std::lock_guard lock(mutex_);
    config_.vcp[code] = value;
}

SimDDCFaults SimDDCMonitor::faults() const {
    std::lock_guard lock(mutex_);
    return config_.faults;
}

void SimDDCMonitor::setFaults(SimDDCFaults faults) {
    std::lock_guard lock(mutex_);
    config_.faults = std::move(faults);
}

std::string SimDDCMonitor::capabilities() const {
    std::lock_guard lock(mutex_);
    return config_.capabilities;
}

// pendingSince_ keeps its time from the former clock, so change the clock before a Get is written,
// not between the Get and its read.
void SimDDCMonitor::setClock(SimClock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// Rebuilt from the log, so clearing the log empties it too. It relies on the "set " prefix that
// i2cWrite puts in the note and on the 7-byte Set frame, with the code at index 3 and the value at
// 4 and 5. Values are those requested, before the clamp.
std::vector<std::pair<std::uint8_t, std::uint16_t>> SimDDCMonitor::acceptedSets() const {
    std::vector<std::pair<std::uint8_t, std::uint16_t>> sets;
    for (const auto& t : transfers())
        if (t.isWrite && t.note.starts_with("set ") && t.bytes.size() == 7)
            sets.emplace_back(t.bytes[3], static_cast<std::uint16_t>(t.bytes[4] << 8 | t.bytes[5]));
    return sets;
}

// ---- transport ----

SimDDCTransport::SimDDCTransport(std::shared_ptr<SimDDCMonitor> monitor, std::vector<std::uint8_t> edid,
                                 std::uint8_t chipAddress)
    : monitor_(std::move(monitor)), edid_(std::move(edid)), chipAddress_(chipAddress) {}

bool SimDDCTransport::write(std::span<const std::uint8_t> request) {
    // Assumes failure first, so the early returns below need to name only the busy case.
    lastFailure_ = TransferFailure::failed;
    // Refuses the EDID address in its 7-bit form and shifted left by one, as 8-bit notation writes
    // it. This comes before takeBusy, so nothing is logged and no busy count is used.
    if (chipAddress_ == DDCPacket::edidAddress || chipAddress_ == (DDCPacket::edidAddress << 1)) return false;
    if (monitor_->takeBusy(true, chipAddress_)) {
        lastFailure_ = TransferFailure::busy;
        return false;
    }
    // True means acknowledged, which includes frames the monitor then ignored.
    const bool sent = monitor_->i2cWrite(chipAddress_, DDCPacket::frame(request));
    if (sent) lastFailure_ = TransferFailure::none;
    return sent;
}

std::optional<std::vector<std::uint8_t>> SimDDCTransport::read(std::size_t count) {
    lastFailure_ = TransferFailure::failed;
    if (chipAddress_ == DDCPacket::edidAddress || chipAddress_ == (DDCPacket::edidAddress << 1)) return std::nullopt;
    if (monitor_->takeBusy(false, chipAddress_)) {
        lastFailure_ = TransferFailure::busy;
        return std::nullopt;
    }
    auto reply = monitor_->i2cRead(chipAddress_, count);
    if (reply) lastFailure_ = TransferFailure::none;
    return reply;
}

std::optional<std::vector<std::uint8_t>> SimDDCTransport::edid() {
    if (edid_.empty()) return std::nullopt;
    return edid_;
}

// ---- ports ----

SimI2CPorts::SimI2CPorts(Source source, SimClock clock) : source_(std::move(source)), clock_(std::move(clock)) {}

// Reuses the monitor of a connector while its EDID and ddc text are unchanged, so table, faults
// and pending request survive repeated discoveries. Entries of displays that are no longer listed
// stay in the map, and the same display gets its old monitor back when it returns.
std::vector<I2CPort> SimI2CPorts::externalPorts() {
    std::vector<I2CPort> ports;
    if (!source_) return ports;
    std::lock_guard lock(mutex_);
    // The source runs with mutex_ held, so it must not call back into this object.
    for (const auto& display : source_()) {
        if (display.ddc.is_null()) continue;
        // The text form makes a change anywhere in the member detectable by a plain string
        // comparison.
        std::string text = display.ddc.dump();
        auto& entry = monitors_[display.location];
        if (!entry.monitor || entry.edid != display.edid || entry.ddcText != text) {
            auto config = SimDDCConfig::fromJson(display.ddc);
            if (!config) {
                // Removes the entry that operator[] has just created or found, so monitor() finds
                // nothing for a member that does not parse. `entry` dangles after this, hence the
                // continue.
                monitors_.erase(display.location);
                continue;
            }
            // A changed display gets a new monitor with fresh state, while transports handed out
            // earlier keep the old one alive. Both write to the same log under the same location,
            // so the new monitor's transfers() includes the old one's.
            entry = Entry{display.edid, text, std::make_shared<SimDDCMonitor>(display.location, *config, clock_, log_)};
        }
        I2CPort port;
        port.fields = portFields(display.location, display.edid);
        port.device = "sim:" + display.location;
        // Made anew at each discovery, so lastFailure() starts from none while the monitor behind
        // it is shared.
        port.transport = std::make_shared<SimDDCTransport>(entry.monitor, display.edid);
        ports.push_back(std::move(port));
    }
    return ports;
}

// Only looks up and never runs a discovery, so the result is null until externalPorts has seen the
// connector.
std::shared_ptr<SimDDCMonitor> SimI2CPorts::monitor(const std::string& location) const {
    std::lock_guard lock(mutex_);
    auto it = monitors_.find(location);
    return it == monitors_.end() ? nullptr : it->second.monitor;
}

} // namespace vistrel::os::sim
