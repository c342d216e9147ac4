/*
 * Finds which displays can be controlled over DDC/CI, reads their control values and keeps a cache
 * of them that changes go through. Control starts in start() and returns to rediscover() after a
 * display change; that matches ports, then begins a seeding that walks seedNext(), readNext() and
 * finishDisplay() display by display, one read at a time. set() enters from the other side,
 * writing the same cache and marking it for a delayed save. The two meet in finishDisplay(), where
 * the set serials decide which value stays. The pointer in seeding_ tells each step whether its
 * run is still the latest.
 */
#include "services/ddc/ddc_controller.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <string>

#include <fmt/format.h>

#include "core/common/log.hpp"
#include "core/ddc/ddc_packet.hpp"
#include "os/ddc/i2c_ports.hpp"
#include "services/ddc/ddc_ports.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

namespace {

// Read back from the monitor at every seeding, in this order.
constexpr std::array<VCPCode, 3> kSeededCodes = {VCPCode::brightness, VCPCode::contrast, VCPCode::volume};

// "0x12, 0x62".
std::string codeList(const std::set<std::uint8_t>& codes) {
    std::string out;
    for (std::uint8_t code : codes) {
        if (!out.empty()) out += ", ";
        out += fmt::format("0x{:02x}", code);
    }
    return out;
}

// Displays of other kinds are left out before port matching, so they never become available and
// set() refuses them.
bool hasPort(const DisplayInfo& display) {
    return display.kind == DisplayKind::external || display.kind == DisplayKind::tv;
}

} // namespace

// Progress of one walk over the matched displays. It is shared by pointer because the read
// callbacks outlive the call that queued them, and the pointer itself is the identity that
// current() compares. Apart from the list and its index, the fields belong to the display being
// seeded and are filled afresh by seedNext().
struct DDCController::Seeding {
    std::vector<DisplayInfo> displays; // the matched displays, in display order
    std::size_t index = 0;             // the display being seeded
    std::size_t step = 0;              // the next of kSeededCodes to read
    std::uint64_t startSerial = 0;     // setSerial_ when this display's seeding began
    std::map<std::uint8_t, std::uint16_t> saved; // what the display's values fall back to
    Values seeded;
    std::set<std::uint8_t> unsupported; // what the monitor answered it does not have
};

DDCController::DDCController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, DDCService* service,
                             TimerFactory timers, QObject* parent)
    : QObject(parent), manager_(manager), backend_(std::move(backend)), service_(service), timers_(std::move(timers)) {
    // scheduleSave() calls the factory without checking it, and calling an empty std::function
    // throws.
    if (!timers_) timers_ = [] { return std::make_unique<QtRefreshTimer>(); };
}

// Does not call flushSaves(), so pending saves have to be flushed before the controller goes.
DDCController::~DDCController() = default;

void DDCController::start() {
    // A second call would register a second change handler, and each display change would then
    // rediscover twice.
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](DDCController& self, bool) { self.rediscover(); });
    rediscover();
}

void DDCController::rediscover() {
    std::vector<DisplayInfo> kept;
    for (const auto& display : manager_.displays())
        if (hasPort(display)) kept.push_back(display);

    // With nothing to control, ports, EDIDs and transports are dropped and a running seeding is
    // ended, since its next step finds seeding_ empty. The cached values stay for when the display
    // returns.
    if (kept.empty()) {
        ports_.clear();
        edids_.clear();
        portCount_ = 0;
        if (available_ != std::set<DisplayId>{}) {
            available_.clear();
            emit availableChanged();
        }
        if (service_) service_->setTransports({});
        seeding_.reset();
        return;
    }

    // Without a backend or I2C access the list stays empty, and matching still runs with no ports.
    std::vector<os::I2CPort> ports;
    if (backend_ && backend_->i2c) ports = backend_->i2c->externalPorts();
    portCount_ = ports.size();
    ports_ = ddc::matchTransports(kept, ports);
    edids_.clear();
    for (const auto& [display, transport] : ports_) {
        if (!transport) continue;
        if (auto bytes = transport->edid()) {
            // Parsed before the bytes are moved into the map; the other way round the parser would
            // get an emptied vector.
            auto parsed = EDID::parse(std::span<const std::uint8_t>(*bytes));
            edids_[display] = {std::move(*bytes), std::move(parsed)};
        }
    }
    std::set<DisplayId> matched;
    for (const auto& [display, transport] : ports_) matched.insert(display);
    log::info(log::Area::ddc, "DDC ports: %ld, matched to displays: %ld", static_cast<long>(ports.size()),
              static_cast<long>(matched.size()));
    // The signal goes out only when the set differs, and after the new set is stored, so a handler
    // calling available() sees the new one.
    if (matched != available_) {
        available_ = std::move(matched);
        emit availableChanged();
    }

    // Replacing the current seeding makes the older one stop at its next step.
    auto run = std::make_shared<Seeding>();
    // Takes the order of the manager's list, not the id order that ports_ would give.
    for (const auto& display : kept)
        if (ports_.contains(display.id)) run->displays.push_back(display);
    if (service_) {
        service_->setTransports(ports_);
        // Every matched display's settings at once: a write sent before its seeding turn
        // already follows its profile.
        for (const auto& display : run->displays) service_->setSettings(manager_.profile(display).ddc, display.id);
    }
    // Has to be stored before the first step: seedNext() returns at once for a run that is not in
    // seeding_.
    seeding_ = run;
    seedNext(run);
}

void DDCController::seedNext(const std::shared_ptr<Seeding>& run) {
    // A newer discovery, or one that found nothing to control, ends the run here without touching
    // the cache.
    if (!current(run)) return;
    if (run->index >= run->displays.size()) {
        // Makes isSeeding() false. The caller still holds its own pointer, so `run` stays valid
        // until this returns.
        seeding_.reset();
        return;
    }
    const DisplayInfo& display = run->displays[run->index];
    const DisplayProfile profile = manager_.profile(display);
    // Handed over again because the profile may have changed while earlier displays were being
    // read.
    if (service_) service_->setSettings(profile.ddc, display.id);
    run->step = 0;
    run->seeded.clear();
    run->unsupported.clear();
    // Taken before the first read is queued, so any set() made while the reads are under way gets
    // a higher number.
    run->startSerial = setSerial_;
    run->saved = profile.ddcValues;
    // A value set before a save could store it is newer than the profile's.
    if (auto unsaved = unsaved_.find(display.id); unsaved != unsaved_.end()) {
        const auto& cached = values_[display.id];
        // With 70 in the profile and 30 set but not yet stored, the fallback for that code becomes
        // 30.
        for (std::uint8_t code : unsaved->second)
            if (auto it = cached.find(code); it != cached.end()) run->saved[code] = it->second.current;
    }
    readNext(run);
}

// Queues one read and returns; its callback records the outcome and calls this again, so a
// display's reads never overlap. After the last code, finishDisplay() takes over.
void DDCController::readNext(const std::shared_ptr<Seeding>& run) {
    if (!current(run)) return;
    if (run->step >= kSeededCodes.size()) {
        finishDisplay(run);
        return;
    }
    const std::uint8_t code = rawValue(kSeededCodes[run->step]);
    const DisplayId id = run->displays[run->index].id;
    // Sorts a result into four cases: a maximum of 0 or an explicit "unsupported" rules the
    // control out, a usable value is kept as read, and silence falls back to the saved value. A
    // saved 60 thus becomes 60 of 100. With nothing saved either, the code gets no entry.
    auto take = [this, run, code](const DDCService::ReadResult& result) {
        if (!current(run)) return;
        if (result.value && result.value->maximum == 0) {
            // A level control whose top is 0 has no level to set: every value would be
            // cut to nothing, and its fraction would read 0 whatever was asked.
            log::debug("ddc display %u: 0x%02x reports a maximum of 0: taken as a control it cannot set",
                       run->displays[run->index].id, code);
            run->unsupported.insert(code);
        } else if (result.value) {
            run->seeded[code] = *result.value;
        } else if (result.unsupported()) {
            // The monitor said so: a saved value (from before it was known) stands in for nothing.
            run->unsupported.insert(code);
        } else if (auto saved = run->saved.find(code); saved != run->saved.end()) {
            run->seeded[code] = VCPValue{saved->second, kAssumedMaximum};
        }
        // Moves on whatever the outcome, so one failed read does not hold up the rest.
        ++run->step;
        readNext(run);
    };
    if (service_) {
        service_->readResult(code, id, this, std::move(take));
    } else {
        // No bus: the same path as a monitor that does not answer, one turn later.
        QMetaObject::invokeMethod(this, [take] { take(DDCService::ReadResult{}); }, Qt::QueuedConnection);
    }
}

// Builds the display's new cache in layers, each overriding the one before: saved values, values
// read from the monitor, values set meanwhile, and last the removal of unsupported codes. Then it
// moves to the next display.
void DDCController::finishDisplay(const std::shared_ptr<Seeding>& run) {
    const DisplayId id = run->displays[run->index].id;
    Values seeded = std::move(run->seeded);
    // Brings in saved codes outside kSeededCodes, which are never read; a code that was read keeps
    // its reading.
    for (const auto& [code, saved] : run->saved)
        if (!seeded.contains(code) && !run->unsupported.contains(code)) seeded[code] = VCPValue{saved, kAssumedMaximum};
    // What the user set since this seeding began is newer than anything it found.
    if (auto sets = lastSet_.find(id); sets != lastSet_.end()) {
        const Values& cached = values_[id];
        for (const auto& [code, serial] : sets->second) {
            // If the seeding began at serial 4, a set numbered 5 replaces what was read, while one
            // numbered 4 or lower gives way to the reading.
            if (serial <= run->startSerial) continue;
            if (auto it = cached.find(code); it != cached.end()) seeded[code] = it->second;
        }
    }
    // Comes after the merge above, because a set() accepted before the monitor answered could have
    // put such a code back.
    for (std::uint8_t code : run->unsupported) seeded.erase(code);
    if (!run->unsupported.empty())
        log::debug(log::Area::ddc, "ddc display %u: the monitor has no control %s", id, codeList(run->unsupported));
    values_[id] = std::move(seeded);
    // Replaces the earlier set rather than adding to it, so a control the monitor now reports can
    // be set again.
    unsupported_[id] = std::move(run->unsupported);
    read_.insert(id);
    // A handler may start a new discovery from here; the seedNext() below then sees that this run
    // is no longer current and stops.
    emit valuesChanged(id);
    ++run->index;
    seedNext(run);
}

// The three refusals come before any state changes, so a refused value leaves no serial, no save
// and no signal behind.
bool DDCController::set(std::uint16_t value, VCPCode code, const DisplayInfo& display) {
    const std::uint8_t raw = rawValue(code);
    if (!available_.contains(display.id)) {
        log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u refused: no DDC port", display.id, raw, value);
        return false;
    }
    if (!manager_.profile(display).ddc.enabled) {
        log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u refused: DDC/CI is off for the display", display.id, raw, value);
        return false;
    }
    if (isUnsupported(code, display)) {
        log::debug(log::Area::ddc, "ddc display %u: set 0x%02x=%u refused: the monitor has no such control", display.id, raw, value);
        return false;
    }
    // Creates the display's entry when there is none, so a change is accepted before the first
    // seeding has finished.
    Values& cached = values_[display.id];
    std::uint16_t maximum = kAssumedMaximum;
    // Keeps the maximum the monitor reported: setting 60 over a cached 50 of 80 gives 60 of 80.
    // Only a code without an entry gets the assumed 100.
    if (auto it = cached.find(raw); it != cached.end()) maximum = it->second.maximum;
    cached[raw] = VCPValue{value, maximum};
    lastSet_[display.id][raw] = ++setSerial_;
    unsaved_[display.id].insert(raw);
    emit valuesChanged(display.id);
    if (service_) service_->write(raw, value, display.id, false);
    scheduleSave(display.id);
    return true;
}

// Scales by the monitor's own range: 0.5 with a cached maximum of 80 asks for 40, not 50.
bool DDCController::setFraction(double fraction, VCPCode code, const DisplayInfo& display) {
    std::uint16_t maximum = kAssumedMaximum;
    if (auto values = values_.find(display.id); values != values_.end())
        if (auto it = values->second.find(rawValue(code)); it != values->second.end() && it->second.maximum != 0)
            maximum = it->second.maximum;
    return set(DDCPacket::value(fraction, maximum), code, display);
}

bool DDCController::isUnsupported(VCPCode code, const DisplayInfo& display) const {
    auto it = unsupported_.find(display.id);
    return it != unsupported_.end() && it->second.contains(rawValue(code));
}

std::optional<std::uint16_t> DDCController::value(VCPCode code, const DisplayInfo& display) const {
    auto values = values_.find(display.id);
    if (values == values_.end()) return std::nullopt;
    auto it = values->second.find(rawValue(code));
    if (it == values->second.end()) return std::nullopt;
    return it->second.current;
}

std::optional<double> DDCController::fraction(VCPCode code, const DisplayInfo& display) const {
    auto values = values_.find(display.id);
    if (values == values_.end()) return std::nullopt;
    auto it = values->second.find(rawValue(code));
    if (it == values->second.end()) return std::nullopt;
    return it->second.fraction();
}

// Unlike value(), falls back to the profile, so a saved 70 is returned as 70 of 100 before any
// read. The unsupported check comes first because the profile may still hold a value for such a
// control until the next save.
std::optional<VCPValue> DDCController::known(VCPCode code, const DisplayInfo& display) const {
    if (isUnsupported(code, display)) return std::nullopt;
    if (auto values = values_.find(display.id); values != values_.end())
        if (auto it = values->second.find(rawValue(code)); it != values->second.end()) return it->second;
    const auto saved = manager_.profile(display).ddcValues;
    if (auto it = saved.find(rawValue(code)); it != saved.end()) return VCPValue{it->second, kAssumedMaximum};
    return std::nullopt;
}

bool DDCController::supports(VCPCode code, const DisplayInfo& display) const { return value(code, display).has_value(); }

std::optional<std::vector<std::uint8_t>> DDCController::edid(const DisplayInfo& display) const {
    auto it = edids_.find(display.id);
    if (it == edids_.end()) return std::nullopt;
    return it->second.bytes;
}

// Empty in two cases: the port gave no EDID, so there is no entry, or its bytes are there but did
// not parse. edid() still returns the bytes in the second case.
std::optional<EDID> DDCController::parsedEdid(const DisplayInfo& display) const {
    auto it = edids_.find(display.id);
    if (it == edids_.end()) return std::nullopt;
    return it->second.parsed;
}

void DDCController::updateSettings(const DisplayInfo& display, const std::function<void(DDCSettings&)>& change) {
    manager_.updateProfile(display, [&](DisplayProfile& profile) {
        if (change) change(profile.ddc);
    });
    // Read back from the manager, so the service gets what the profile now holds.
    const DDCSettings stored = manager_.profile(display).ddc;
    if (service_) service_->setSettings(stored, display.id);
}

bool DDCController::hasPendingSave(DisplayId display) const {
    // The entry stays in the map after its timer has fired, so finding one does not yet mean a
    // save is due.
    auto it = saveWork_.find(display);
    return it != saveWork_.end() && it->second->isPending();
}

void DDCController::scheduleSave(DisplayId display) {
    // One timer per display, made at the first change and reused, covers all its codes. Changes at
    // 0, 200 and 400 ms lead to a single save at 900 ms.
    auto& timer = saveWork_[display];
    if (!timer) timer = timers_();
    // Restarting replaces the pending save: only the last change of a burst is stored.
    timer->start(kSaveDelay, [this, display] { save(display); });
}

// Writes the whole cache of the display into its profile, not just the last code changed, which is
// why one timer can stand for several changes.
void DDCController::save(DisplayId display) {
    unsaved_.erase(display);
    const auto info = manager_.display(display);
    if (!info) return;
    auto values = values_.find(display);
    if (values == values_.end()) return;
    const auto unsupported = unsupported_.find(display);
    manager_.updateProfile(*info, [&](DisplayProfile& profile) {
        // Before the seeding has filled the cache in, it holds only what was set since: the
        // other saved codes stay as they were.
        for (const auto& [code, value] : values->second) profile.ddcValues[code] = value.current;
        // A value saved for a control the monitor says it lacks would stand in for it later.
        if (unsupported != unsupported_.end())
            for (std::uint8_t code : unsupported->second) profile.ddcValues.erase(code);
    });
}

void DDCController::flushSaves() {
    for (const auto& [display, timer] : saveWork_) {
        // Timers that already fired have stored their values and are skipped.
        if (!timer->isPending()) continue;
        // Stopped first, so the same save does not run a second time when the delay ends.
        timer->stop();
        save(display);
    }
}

} // namespace vistrel
