/*
 * Composes a display's colour table from up to three requests (dimming, picture, boost) and writes
 * it through the backend. The setters only store a request; apply() puts it on screen. bases_
 * holds the display's own table that adjustments are computed over, written_ the table the backend
 * last accepted, and comparing both with what is read back tells a reset from another program's
 * table. Display changes lead, after a delay, to reapplyNow(), which forgets displays that went
 * away and writes lost tables again. After finish() no composed table is written any more.
 */
#include "services/brightness/gamma_controller.hpp"

#include <algorithm>

#include "core/common/log.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

GammaController::GammaController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, QObject* parent)
    : QObject(parent), manager_(manager), backend_(std::move(backend)) {
    pendingReapply_.setSingleShot(true);
    pendingReapply_.setInterval(kReapplyDelay);
    connect(&pendingReapply_, &QTimer::timeout, this, &GammaController::reapplyNow);
}

void GammaController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](GammaController& self, bool) { self.reapplyAfterReset(); });
}

void GammaController::setDimming(DisplayId id, std::optional<double> level) {
    if (level) dimming_[id] = *level;
    else dimming_.erase(id);
}

void GammaController::setPicture(DisplayId id, std::optional<PictureAdjustment> picture) {
    if (picture) pictures_[id] = *picture;
    else pictures_.erase(id);
}

void GammaController::setBoost(DisplayId id, std::optional<double> factor) {
    if (factor) boosts_[id] = *factor;
    else boosts_.erase(id);
}

// Dimming and boost have maps of their own, so whatever brightness and boost the stored picture
// carries is overwritten. With no picture, no boost and a dimming of 0.5 the result is neutral but
// for brightness 0.5.
PictureAdjustment GammaController::adjustment(DisplayId id) const {
    auto picture = pictures_.find(id);
    PictureAdjustment a = picture == pictures_.end() ? PictureAdjustment::neutral() : picture->second;
    auto dim = dimming_.find(id);
    a.brightness = dim == dimming_.end() ? 1.0 : dim->second;
    auto boost = boosts_.find(id);
    a.boost = boost == boosts_.end() ? 1.0 : boost->second;
    return a;
}

void GammaController::apply(DisplayId id) {
    if (finished_) return;
    const PictureAdjustment a = adjustment(id);
    if (!a.isNeutral()) {
        write(a, id);
        return;
    }
    // A display without a table of ours has nothing to undo.
    if (!written_.count(id)) return;
    // Only this display's own table goes back; the others keep theirs untouched.
    restore(id);
    written_.erase(id);
    bases_.erase(id);
    emit writtenChanged();
}

void GammaController::restore(DisplayId id) {
    if (backend_ && backend_->gamma) backend_->gamma->restore(id);
}

// A failure leaves the requests and written_ as they were, so a later re-application can try
// again.
bool GammaController::write(const PictureAdjustment& adjustment, DisplayId id) {
    if (finished_) return false;
    // The base is looked up once and kept, so each new level is computed over the same table and
    // not over the previous result.
    auto base = bases_.find(id);
    if (base == bases_.end()) {
        // Never what is on screen when that is ours: a display switched off and on may
        // come back showing the table we wrote before, and dimming that dims twice.
        auto table = ownTable(id);
        if (!table) return false; // retried by the next re-application
        base = bases_.emplace(id, std::move(*table)).first;
    }
    // scratch_ is reused by each write and copied to written_ only after the backend took the
    // ramp, so a refused table is not recorded as ours.
    GammaTable::apply(adjustment, base->second, scratch_);
    os::GammaRamp ramp{GammaTable::toSamples(scratch_.red), GammaTable::toSamples(scratch_.green),
                       GammaTable::toSamples(scratch_.blue)};
    if (!backend_->gamma->setRamp(id, ramp)) {
        log::error("colour table not written to {}", id);
        return false;
    }
    // Listeners hear of a display's first table, not of each new level.
    const bool first = !written_.count(id);
    written_[id] = scratch_;
    if (first) emit writtenChanged();
    return true;
}

std::optional<GammaController::Channels> GammaController::readTable(DisplayId id) const {
    if (!backend_ || !backend_->gamma) return std::nullopt;
    auto size = backend_->gamma->rampSize(id);
    if (!size || *size == 0) return std::nullopt;
    auto ramp = backend_->gamma->ramp(id);
    if (!ramp || ramp->red.empty()) return std::nullopt;
    // The three channels must have one length: 256, 256 and 255 samples are all cut to 255.
    const std::size_t n = std::min({*size, ramp->red.size(), ramp->green.size(), ramp->blue.size()});
    ramp->red.resize(n);
    ramp->green.resize(n);
    ramp->blue.resize(n);
    return Channels{GammaTable::fromSamples(ramp->red), GammaTable::fromSamples(ramp->green),
                    GammaTable::fromSamples(ramp->blue)};
}

// Prefers the backend's original table; when that is missing or its length differs from the
// present ramp, what is on screen is taken instead.
std::optional<GammaController::Channels> GammaController::ownTable(DisplayId id) const {
    if (!backend_ || !backend_->gamma) return std::nullopt;
    auto size = backend_->gamma->rampSize(id);
    if (!size || *size == 0) return std::nullopt;
    auto own = backend_->gamma->original(id);
    if (!own || own->red.size() != *size || own->green.size() != *size || own->blue.size() != *size)
        return readTable(id);
    return Channels{GammaTable::fromSamples(own->red), GammaTable::fromSamples(own->green),
                    GammaTable::fromSamples(own->blue)};
}

// A conflict is a table that is neither ours nor the display's own. Finding the own one only means
// that ours was reset. Displays that cannot be read are left out.
std::set<std::uint32_t> GammaController::conflicting() const {
    std::set<std::uint32_t> ids;
    for (const auto& [id, table] : written_) {
        auto base = bases_.find(id);
        if (base == bases_.end()) continue;
        auto current = readTable(id);
        if (!current) continue;
        Channels ours = table; // the system reports samples above 1 as 1
        // A boosted sample of 1.3 reads back as 1, so without the clipping our own table would
        // pass for a foreign one.
        for (auto* channel : {&ours.red, &ours.green, &ours.blue})
            for (float& sample : *channel) sample = std::min(sample, 1.0f);
        if (!GammaTable::matches(*current, ours, kMatchTolerance) &&
            !GammaTable::matches(*current, base->second, kMatchTolerance))
            ids.insert(id);
    }
    return ids;
}

void GammaController::setConflict(bool conflict) {
    if (conflict == conflict_) return;
    conflict_ = conflict;
    emit conflictChanged();
}

void GammaController::reapplyAfterReset() {
    if (finished_) return;
    // Also with nothing written yet: a display whose table could not be read is tried again.
    if (written_.empty() && dimming_.empty() && pictures_.empty() && boosts_.empty() && leftWritten_.empty()) return;
    // Checked at once, without waiting for the delay, and again in reapplyNow().
    setConflict(!conflicting().empty());
    pendingReapply_.start(); // a burst of changes leads to one re-application
}

void GammaController::reapplyNow() {
    if (finished_ || !backend_ || !backend_->gamma) return;
    const auto online = manager_.onlineDisplays();
    auto isOnline = [&](DisplayId id) { return std::find(online.begin(), online.end(), id) != online.end(); };

    // Gathered before the erasing below and not trimmed afterwards, so the last loop still has to
    // pass over displays that are offline.
    std::set<std::uint32_t> kept;
    for (const auto& entry : dimming_) kept.insert(entry.first);
    for (const auto& entry : pictures_) kept.insert(entry.first);
    for (const auto& entry : boosts_) kept.insert(entry.first);
    for (DisplayId id : kept) {
        if (isOnline(id)) continue;
        dimming_.erase(id);
        pictures_.erase(id);
        boosts_.erase(id);
    }
    const bool onScreenBefore = tablesOnScreen();
    const std::size_t writtenBefore = written_.size();
    for (auto it = written_.begin(); it != written_.end();) {
        if (isOnline(it->first)) {
            ++it;
            continue;
        }
        // The base is looked up anew when the display returns; leftWritten_ remembers that our old
        // table may come back with it.
        bases_.erase(it->first);
        leftWritten_.insert(it->first);
        it = written_.erase(it);
    }
    // Back without a request of its own: the table it shows may still be the one we wrote
    // before it went off.
    for (auto it = leftWritten_.begin(); it != leftWritten_.end();) {
        if (!isOnline(*it)) {
            ++it;
            continue;
        }
        // A display with something to apply gets a fresh table below, so only one without goes
        // back to its own here.
        if (!kept.count(*it) || adjustment(*it).isNeutral()) restore(*it);
        it = leftWritten_.erase(it);
    }

    const auto conflicts = conflicting();
    setConflict(!conflicts.empty());
    for (DisplayId id : kept) {
        // A foreign table is left in place; writing over it would set the two programs against
        // each other.
        if (!isOnline(id) || conflicts.count(id)) continue;
        auto current = readTable(id);
        auto ours = written_.find(id);
        // Still showing our table: nothing was reset, and writing it again would flicker.
        if (current && ours != written_.end() && GammaTable::matches(*current, ours->second, kMatchTolerance))
            continue;
        // Composed afresh over the display's own table (after a reset, or the first read).
        bases_.erase(id);
        // If this lookup fails, no outdated base is left to compose over, and write() asks once
        // more.
        if (auto own = ownTable(id)) bases_.emplace(id, std::move(*own));
        const PictureAdjustment a = adjustment(id);
        if (a.isNeutral()) continue;
        write(a, id);
    }
    // write() has already announced first tables; this covers the displays that dropped out above.
    if (written_.size() != writtenBefore || tablesOnScreen() != onScreenBefore) emit writtenChanged();
}

// Drops the requests as well, so no display is dimmed again until a setter is called anew.
void GammaController::resetAll() {
    const bool had = tablesOnScreen();
    leftWritten_.clear();
    dimming_.clear();
    pictures_.clear();
    boosts_.clear();
    pendingReapply_.stop();
    written_.clear();
    bases_.clear();
    if (backend_ && backend_->gamma) backend_->gamma->restoreAll();
    if (had) emit writtenChanged();
}

// Unlike resetAll() this keeps the requests, so a later apply() or re-application can compose the
// tables again.
void GammaController::restoreOriginals() {
    pendingReapply_.stop();
    const bool had = tablesOnScreen();
    if (backend_ && backend_->gamma) backend_->gamma->restoreAll();
    written_.clear();
    bases_.clear();
    leftWritten_.clear();
    if (had) emit writtenChanged();
}

// The flag bars apply(), write() and both re-application steps, so a late display change cannot
// bring a table back.
void GammaController::finish() {
    restoreOriginals();
    finished_ = true;
}

} // namespace vistrel
