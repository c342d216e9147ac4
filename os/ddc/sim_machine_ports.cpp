/*
 * Connects the simulated machine to the DDC simulation and exposes the monitors to control
 * requests. makeSimI2CPorts gives SimI2CPorts a source function that lists the machine's connected
 * external displays afresh at each discovery. addSimDDCCommands registers handlers that find a
 * monitor by the request's "connector" and read or change it directly, without a bus transfer.
 * Both sides hold weak pointers, so neither the source nor the commands prolong the life of what
 * they work on.
 */
#include "os/ddc/sim_machine_ports.hpp"

#include <set>

#include <fmt/format.h>

#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

// The source outlives this call inside the returned ports object, so it captures a weak pointer; a
// shared one would keep the machine alive for as long as the ports exist. The clock is handed on
// to the monitors, which puts their times on one scale.
std::shared_ptr<SimI2CPorts> makeSimI2CPorts(const std::shared_ptr<Machine>& machine, SimClock clock) {
    std::weak_ptr<Machine> weak = machine;
    auto source = [weak] {
        std::vector<SimDDCPortSource> sources;
        auto m = weak.lock();
        if (!m) return sources;
        // Rig displays first (in rig order), then displays plugged in later.
        std::vector<DisplayId> ids;
        // The set only filters duplicates, while the vector keeps the order: rig displays A, B and
        // online displays B, C give A, B, C.
        std::set<DisplayId> seen;
        for (const auto& d : m->rig().displays)
            if (seen.insert(d.id).second) ids.push_back(d.id);
        for (auto id : m->onlineIds())
            if (seen.insert(id).second) ids.push_back(id);
        for (auto id : ids) {
            const SimDisplay* d = m->display(id);
            // An id from the rig may belong to a display that is unplugged at the moment, so
            // presence is checked here and not assumed from the list.
            if (!d || !d->connected || d->rig.builtIn()) continue;
            sources.push_back({d->rig.connector, d->rig.edid, d->rig.ddc});
        }
        return sources;
    };
    return std::make_shared<SimI2CPorts>(std::move(source), std::move(clock));
}

namespace {

// Turns a missing connector or an unknown monitor into a ControlError, so command bodies get a
// non-null monitor.
std::shared_ptr<SimDDCMonitor> monitorFor(SimI2CPorts& ports, const nlohmann::json& request) {
    const auto* connector = json::member(request, "connector");
    if (!connector || !connector->is_string()) throw ControlError("\"connector\" is missing");
    const auto& name = connector->get_ref<const std::string&>();
    auto monitor = ports.monitor(name);
    if (!monitor) {
        // Called for its side effect: discovery creates the monitors, and the returned ports are
        // dropped. This lets a command work before the program has looked for ports itself.
        ports.externalPorts(); // not discovered yet
        monitor = ports.monitor(name);
    }
    if (!monitor) throw ControlError(fmt::format("no ddc monitor on {}", name));
    return monitor;
}

nlohmann::json transferJson(const SimBusTransfer& t) {
    std::string hex;
    for (auto b : t.bytes) hex += fmt::format("{:02X}", b);
    return {{"sequence", t.sequence},
            {"timeMs", std::chrono::duration<double, std::milli>(t.time).count()},
            {"write", t.isWrite},
            {"address", t.address},
            {"bytes", hex},
            {"ack", t.acknowledged},
            {"note", t.note}};
}

} // namespace

void addSimDDCCommands(const std::shared_ptr<SimI2CPorts>& ports, ControlCommands& commands) {
    std::weak_ptr<SimI2CPorts> weak = ports;
    // Wraps a command body with the shared steps: lock the ports, find the monitor, then run the
    // body. The locked pointer keeps the ports alive until the body returns.
    auto with = [weak](auto body) {
        return [weak, body](const nlohmann::json& request) -> nlohmann::json {
            auto p = weak.lock();
            if (!p) throw ControlError("no ddc ports");
            return body(monitorFor(*p, request), request);
        };
    };
    commands.add("ddcMonitor", with([](const std::shared_ptr<SimDDCMonitor>& m, const nlohmann::json&) {
        nlohmann::json vcp = nlohmann::json::object();
        // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
        // never end.
        for (int code = 0; code < 256; ++code)
            if (auto v = m->value(static_cast<std::uint8_t>(code)))
                vcp[fmt::format("0x{:02X}", code)] = {{"value", v->current}, {"max", v->maximum}};
        nlohmann::json transfers = nlohmann::json::array();
        for (const auto& t : m->transfers()) transfers.push_back(transferJson(t));
        return nlohmann::json{{"vcp", vcp}, {"faults", toJson(m->faults())}, {"transfers", transfers}};
    }));
    commands.add("ddcFaults", with([](const std::shared_ptr<SimDDCMonitor>& m, const nlohmann::json& request) {
        const auto* faults = json::member(request, "faults");
        std::string error;
        auto read = faults ? readFaults(*faults, &error) : std::nullopt;
        if (!read) throw ControlError(faults ? error : "\"faults\" is missing");
        // Replaces the whole set, so a fault the request leaves out is switched off, and an empty
        // object clears them all.
        m->setFaults(*read);
        return nlohmann::json(nullptr);
    }));
    commands.add("ddcSetValue", with([](const std::shared_ptr<SimDDCMonitor>& m, const nlohmann::json& request) {
        const auto* code = json::member(request, "code");
        const auto* value = json::member(request, "value");
        if (!code || !value) throw ControlError("\"code\" and \"value\" are needed");
        const auto c = json::readInteger<std::uint8_t>(*code);
        const auto v = json::readInteger<std::uint16_t>(*value);
        if (!c || !v) throw ControlError("\"code\" and \"value\" are needed");
        const std::uint8_t vcp = c.value_or(0);
        const std::uint16_t wanted = v.value_or(0);
        auto current = m->value(vcp);
        // A known code keeps its maximum: 50 of 100 set to 70 becomes 70 of 100. A new code takes
        // the value as its maximum, 70 of 70, unless "max" says otherwise.
        std::uint16_t maximum = current ? current->maximum : wanted;
        if (const auto* max = json::member(request, "max")) {
            auto mx = json::readInteger<std::uint16_t>(*max);
            if (!mx) throw ControlError("\"max\" is no 16-bit number");
            maximum = *mx;
        }
        m->setValue(vcp, VCPValue{wanted, maximum});
        return nlohmann::json(nullptr);
    }));
    // Registered without the wrapper because the log is shared: it needs no connector and empties
    // the record of all monitors. With the ports gone it does nothing instead of failing.
    commands.add("ddcClearTransfers", [weak](const nlohmann::json&) -> nlohmann::json {
        if (auto p = weak.lock()) p->log()->clear();
        return nullptr;
    });
}

} // namespace vistrel::os::sim
