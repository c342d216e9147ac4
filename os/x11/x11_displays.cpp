/*
 * Puts one shared RandR screen behind the display interfaces: facts, modes, layout changes and
 * gamma. Queries are answered from the screen's snapshot. A layout change is first collected as a
 * list of checked operations; completing it runs them through the planner, turns the plan into
 * root coordinates and applies it in one call. After that the shared screen is told of the
 * outcome, and its records of mirrors and switched-off displays are updated for the next plan.
 * Gamma finds the display's CRTC anew on each call, because the ramp belongs to the CRTC.
 */
#include "os/x11/x11_displays.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "core/common/log.hpp"
#include "core/layout/layout_planner.hpp"
#include "os/display/configuration_failure.hpp"

namespace vistrel::os::x11 {

// ---- Displays ---------------------------------------------------------------------------

std::vector<DisplayId> X11Displays::online() { return screen_->online(); }

std::vector<DisplayId> X11Displays::connected() { return screen_->connected(); }

std::optional<DisplayFacts> X11Displays::facts(DisplayId id) { return screen_->facts(id); }

std::optional<DisplayId> X11Displays::mainDisplay() { return screen_->mainDisplay(); }

Point X11Displays::windowSystemOrigin() { return screen_->mainRootOrigin(); }

// The next snapshot is a fresh screen resources query: it answers after every request sent
// before it, so it shows the server's state once our own change and any other client's
// earlier one have been carried out.
void X11Displays::refresh() { screen_->invalidate(); }

// An unknown display gives an empty object, not null.
nlohmann::json X11Displays::info(DisplayId id) {
    auto f = screen_->facts(id);
    if (!f) return nlohmann::json::object();
    // What the EDID says travels parsed in the facts; RandR has nothing more to tell.
    return nlohmann::json{{"IODisplayLocation", f->connector}};
}

Subscription X11Displays::observe(std::function<void(const DisplayNotice&)> listener) {
    return screen_->observe(std::move(listener));
}

// ---- Modes ------------------------------------------------------------------------------

namespace {

// RandR knows pixels only: points = pixels, never HiDPI, 8 bits per sample.
DisplayModeInfo modeInfo(const RandrMode& m, bool preferred) {
    DisplayModeInfo r;
    r.number = m.id;
    r.width = r.pixelWidth = m.width;
    r.height = r.pixelHeight = m.height;
    const double rate = m.refreshRate();
    // A rate that is not finite is reported as 0, so callers can compare and sort without meeting
    // NaN or infinity.
    r.refreshRate = std::isfinite(rate) ? rate : 0;
    r.isHiDPI = false;
    r.isNative = preferred;
    r.bitsPerSample = 8;
    return r;
}

} // namespace

// An unknown display gives an empty list, and a mode id the snapshot has no details for is left
// out. The order is the output's own.
std::vector<DisplayModeInfo> X11Modes::publicModes(DisplayId id) {
    std::vector<DisplayModeInfo> list;
    const RandrSnapshot* snap = screen_->snapshot();
    const RandrOutput* output = snap ? snap->output(id) : nullptr;
    if (!output) return list;
    for (auto modeId : output->modes) {
        const RandrMode* m = snap->mode(modeId);
        if (!m) continue;
        list.push_back(modeInfo(*m, output->preferredMode == m->id));
    }
    return list;
}

std::optional<std::int64_t> X11Modes::currentMode(DisplayId id) {
    const std::uint32_t crtcId = screen_->crtcOf(id);
    const RandrSnapshot* snap = screen_->snapshot();
    const RandrCrtc* crtc = snap ? snap->crtc(crtcId) : nullptr;
    // A CRTC with mode 0 drives nothing, so it counts the same as having no CRTC.
    if (!crtc || crtc->mode == 0) return std::nullopt;
    return crtc->mode;
}

// ---- Configuration ----------------------------------------------------------------------

namespace {

// Collects changes in call order; nothing reaches the server before complete(). A setter that
// returns false records nothing and leaves the transaction open, so the caller can go on with
// other changes. Both complete() and cancel() close it, and from then on the setters refuse.
class X11Transaction : public ConfigTransaction, public ExplainedTransaction {
public:
    explicit X11Transaction(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}

    bool setOrigin(DisplayId id, Point origin) override {
        if (!open_ || !known(id) || !fits(origin.x) || !fits(origin.y)) return false;
        ops_.push_back({Op::Origin, id, origin});
        return true;
    }
    bool setMirror(DisplayId id, std::optional<DisplayId> source) override {
        // No source is a valid request too: it ends the mirroring. A display cannot be its own
        // source.
        if (!open_ || !known(id) || (source && (!known(*source) || *source == id))) return false;
        Op op{Op::Mirror, id};
        op.source = source;
        ops_.push_back(op);
        return true;
    }
    bool setMode(DisplayId id, std::int64_t modeNumber) override {
        if (!open_ || !known(id)) return false;
        const RandrOutput* output = screen_->snapshot()->output(id);
        // The range is checked before the cast: 4294967297 would otherwise wrap to 1 and could
        // match a real mode id.
        if (modeNumber <= 0 || modeNumber > std::numeric_limits<std::uint32_t>::max() ||
            std::find(output->modes.begin(), output->modes.end(), std::uint32_t(modeNumber)) == output->modes.end())
            return false;
        Op op{Op::Mode, id};
        op.mode = std::uint32_t(modeNumber);
        ops_.push_back(op);
        return true;
    }
    bool setEnabled(DisplayId id, bool enabled) override {
        if (!open_ || !known(id)) return false;
        Op op{Op::Enabled, id};
        op.on = enabled;
        ops_.push_back(op);
        return true;
    }
    bool setRotation(DisplayId id, int degrees) override {
        if (!open_ || !known(id)) return false;
        const std::uint16_t rotation = randrRotation(degrees);
        // Only the four quarter turns pass: 360 and -90 are refused, not normalised.
        if (rotation == 0 || (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)) return false;
        // Only what a CRTC this output may use can do; the dummy driver can do none.
        const RandrSnapshot* snap = screen_->snapshot();
        const RandrOutput* output = snap->output(id);
        bool supported = false;
        const std::uint32_t own = screen_->crtcOf(id);
        // A display that is on is judged by its own CRTC alone. One that is off is judged by all
        // the CRTCs its output can use, and a single one that can do the rotation is enough, so it
        // can be rotated in the same transaction that switches it on.
        for (auto crtcId : own ? std::vector<std::uint32_t>{own} : output->crtcs) {
            const RandrCrtc* crtc = snap->crtc(crtcId);
            if (crtc && (crtc->rotations & rotation)) supported = true;
        }
        if (!supported) return false;
        Op op{Op::Rotation, id};
        op.rotation = rotation;
        ops_.push_back(op);
        return true;
    }
    bool setMain(DisplayId id) override {
        if (!open_ || !known(id)) return false;
        ops_.push_back({Op::Main, id});
        return true;
    }

    bool complete(ConfigScope scope) override;
    void cancel() override {
        ops_.clear();
        open_ = false;
    }
    std::string failure() const override { return failure_; }

    // One recorded change. Only the field that belongs to its kind has meaning (point for Origin,
    // source for Mirror and so on); the others keep their defaults.
    struct Op {
        enum Kind { Origin, Mirror, Mode, Enabled, Rotation, Main } kind;
        DisplayId id = 0;
        Point point{};
        std::optional<DisplayId> source{};
        std::uint32_t mode = 0;
        bool on = true;
        std::uint16_t rotation = 1;
    };

private:
    // Both int32 limits are exact as doubles, so the comparison does not round. NaN and the
    // infinities are turned down first.
    static bool fits(double v) {
        return std::isfinite(v) && v >= std::numeric_limits<std::int32_t>::min() &&
               v <= std::numeric_limits<std::int32_t>::max();
    }
    // True only for an output that is in the snapshot and also in the connected list. setMode and
    // setRotation rely on this when they use the output pointer without testing it again.
    bool known(DisplayId id) {
        const RandrSnapshot* snap = screen_->snapshot();
        if (!snap || !snap->output(id)) return false;
        const auto ids = screen_->connected();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::shared_ptr<RandrScreen> screen_;
    std::vector<Op> ops_;
    bool open_ = true;
    std::string failure_;
};

// The displays as the planner sees them: connected outputs in the server's order, origins
// in global points, an output switched off by the program with where it stood then.
LayoutPlanner::Layout plannerLayout(RandrScreen& screen, const RandrSnapshot& snap) {
    LayoutPlanner::Layout layout;
    layout.main = screen.mainDisplay();
    const Point shift = screen.mainRootOrigin();
    const auto online = screen.online();
    for (auto id : screen.connected()) {
        const RandrOutput* output = snap.output(id);
        if (!output) continue;
        LayoutPlanner::Display d;
        d.id = id;
        d.preferredMode = output->preferredMode;
        for (auto modeId : output->modes) {
            if (const RandrMode* m = snap.mode(modeId)) d.modes.push_back(modeInfo(*m, output->preferredMode == modeId));
        }
        const RandrCrtc* crtc = snap.crtc(output->crtc);
        // Both tests are needed: the CRTC pointer is read in the branch below, and the online list
        // decides whether the display counts as on.
        d.on = crtc && std::find(online.begin(), online.end(), id) != online.end();
        if (d.on) {
            d.mode = crtc->mode;
            // With the main display at root (1920, 0), a display at root (0, 0) gets the origin
            // (-1920, 0). The main display itself is at (0, 0).
            d.origin = Point{crtc->x - shift.x, crtc->y - shift.y};
            d.rotation = degreesFromRandr(crtc->rotation);
            if (auto f = screen.facts(id)) d.mirrorOf = f->mirrorOf;
        } else if (auto r = screen.switchedOff().find(id); r != screen.switchedOff().end()) {
            // Taken from what complete() stored when the display was switched off, already in
            // points relative to the main display, so no shift is applied. A display that is off
            // and has no such record keeps the planner's default values.
            d.mode = r->second.mode;
            d.origin = r->second.origin;
            d.rotation = degreesFromRandr(r->second.rotation);
        }
        layout.displays.push_back(std::move(d));
    }
    return layout;
}

// Translates the recorded operations one for one and keeps their order, so the planner sees the
// changes as the caller made them. Rotation is stored as a RandR bit and goes back to degrees
// here.
std::vector<LayoutPlanner::Change> plannerChanges(const std::vector<X11Transaction::Op>& ops) {
    using LayoutPlanner::Change;
    std::vector<Change> changes;
    for (const auto& op : ops) {
        switch (op.kind) {
        case X11Transaction::Op::Origin: changes.push_back(Change::moveTo(op.id, op.point)); break;
        case X11Transaction::Op::Mirror: changes.push_back(Change::mirror(op.id, op.source)); break;
        case X11Transaction::Op::Mode: changes.push_back(Change::setMode(op.id, op.mode)); break;
        case X11Transaction::Op::Enabled: changes.push_back(Change::enable(op.id, op.on)); break;
        case X11Transaction::Op::Rotation: changes.push_back(Change::rotate(op.id, degreesFromRandr(op.rotation))); break;
        case X11Transaction::Op::Main: changes.push_back(Change::makeMain(op.id)); break;
        }
    }
    return changes;
}

// Closes the transaction before anything else, so a second call returns false whether or not the
// first one worked. With no changes recorded it succeeds without asking the server. On the
// failures after that point failure_ holds the reason.
bool X11Transaction::complete(ConfigScope) {
    if (!open_) return false;
    open_ = false;
    if (ops_.empty()) return true;
    const RandrSnapshot* snapPtr = screen_->snapshot();
    if (!snapPtr) {
        failure_ = "the X server did not answer";
        return false;
    }
    // A copy, so that the planning, the rotation test and applyLayout all work from one state,
    // even if a call on the shared screen replaces its snapshot meanwhile.
    const RandrSnapshot snap = *snapPtr;

    // RandR clones share one CRTC timing: a mirror needs a mode of its source's size.
    LayoutPlanner::Options options;
    options.mirrorNeedsSameSize = true;
    const auto planned = LayoutPlanner::plan(plannerLayout(*screen_, snap), plannerChanges(ops_), options);
    if (!planned.plan) {
        log::error("display configuration refused: %s", planned.refusal);
        failure_ = planned.refusal;
        return false;
    }
    const LayoutPlanner::Plan& plan = *planned.plan;

    // Root coordinates start at 0: the smallest origin of the displays that are on.
    const Rect extent = plan.extent();
    Layout layout;
    for (const auto& p : plan.displays) {
        const bool wasOn = screen_->crtcOf(p.id) != 0;
        if (!p.on) {
            // An output to be switched off has to be named in the layout; one that is already off
            // is simply left out.
            if (wasOn) layout.outputs[p.id].enabled = false;
            continue;
        }
        // With displays at x -1920 and 0 the extent starts at -1920, so they go to root x 0 and
        // 1920.
        const double rx = std::round(p.origin.x - extent.x);
        const double ry = std::round(p.origin.y - extent.y);
        // setOrigin checked each coordinate alone, but the shift can still push one out of range:
        // 2000000000 in a layout that starts at -1000000000 becomes 3000000000, which is more than
        // an int32 holds.
        if (!fits(rx) || !fits(ry) || p.mode <= 0 || p.mode > std::numeric_limits<std::uint32_t>::max()) {
            failure_ = "a display would stand outside the coordinates the X server takes";
            return false;
        }
        // An output that keeps its rotation keeps any reflection another client gave it.
        std::uint16_t rotation = randrRotation(p.rotation);
        if (const RandrCrtc* crtc = snap.crtc(snap.output(p.id)->crtc); crtc && degreesFromRandr(crtc->rotation) == p.rotation)
            rotation = crtc->rotation;
        layout.outputs[p.id] = OutputPlacement{true, std::uint32_t(p.mode), std::int32_t(rx), std::int32_t(ry), rotation};
    }
    layout.primary = plan.main;

    std::string why;
    AppliedLayout applied;
    const ApplyResult result = applyLayout(screen_->connection(), layout, &why, &snap, &applied);
    // After a change the screen is given the applied layout. When nothing had to change its
    // snapshot still holds. Any other result leaves the server's state uncertain, so the snapshot
    // is dropped and read again at the next query.
    if (result == ApplyResult::applied) screen_->changed(std::move(applied));
    else if (result != ApplyResult::unchanged) screen_->invalidate();
    // Leaving here keeps the mirror and switched-off records as they were, so they do not describe
    // a layout the server did not take.
    if (result != ApplyResult::applied && result != ApplyResult::unchanged) {
        log::error("display configuration not applied: %s", why);
        failure_ = why.empty() ? std::string("the X server did not take the configuration") : why;
        return false;
    }
    // Remember which display shows which other's picture: the server only sees two outputs
    // at one place.
    auto& mirrors = screen_->mirrors();
    // A display that is now off, or on with a picture of its own, loses its entry, so an old
    // mirror does not show up again in the next plan.
    for (const auto& p : plan.displays) {
        if (p.on && p.mirrorOf) mirrors[p.id] = *p.mirrorOf;
        else mirrors.erase(p.id);
    }
    // Remember where each display switched off stands, relative to the new main display.
    auto& remembered = screen_->switchedOff();
    // The origin is stored as planned, not in root coordinates, because plannerLayout() reads it
    // back unshifted. A display that is off without a place or a mode in the plan keeps the record
    // it had, if any.
    for (const auto& p : plan.displays) {
        if (p.on) remembered.erase(p.id);
        else if (p.placed && p.mode > 0)
            remembered[p.id] = RandrScreen::SwitchedOff{std::uint32_t(p.mode), p.origin, randrRotation(p.rotation)};
    }
    return true;
}

} // namespace

// Without a snapshot every setter would refuse, so the caller gets null at once.
std::unique_ptr<ConfigTransaction> X11Configuration::begin() {
    if (!screen_->snapshot()) return nullptr;
    return std::make_unique<X11Transaction>(screen_);
}

// ---- Gamma ------------------------------------------------------------------------------

X11Gamma::X11Gamma(std::shared_ptr<RandrScreen> screen)
    : screen_(std::move(screen)), ramps_(screen_->sharedConnection()) {}

// A size of 0 or less means there is no ramp to set, and is reported as no value.
std::optional<std::size_t> X11Gamma::rampSize(DisplayId id) {
    const int n = ramps_.size(screen_->crtcOf(id));
    if (n <= 0) return std::nullopt;
    return std::size_t(n);
}

std::optional<GammaRamp> X11Gamma::ramp(DisplayId id) {
    auto r = ramps_.read(screen_->crtcOf(id));
    if (!r) return std::nullopt;
    return GammaRamp{std::move(r->red), std::move(r->green), std::move(r->blue)};
}

bool X11Gamma::setRamp(DisplayId id, const GammaRamp& ramp) {
    return ramps_.write(screen_->crtcOf(id), Ramp{ramp.red, ramp.green, ramp.blue});
}

std::optional<GammaRamp> X11Gamma::original(DisplayId id) {
    // The CRTC's, read now when it has none yet: the display shows it until we write.
    const auto crtc = screen_->crtcOf(id);
    // The read is made for what it leaves behind: its result is only tested for failure, and the
    // ramp itself is then taken from original().
    if (!ramps_.hasOriginal(crtc) && !ramps_.read(crtc)) return std::nullopt;
    const Ramp* own = ramps_.original(crtc);
    if (!own) return std::nullopt;
    return GammaRamp{own->red, own->green, own->blue};
}

bool X11Gamma::restore(DisplayId id) { return ramps_.restore(screen_->crtcOf(id)); }

void X11Gamma::restoreAll() {
    // By CRTC: a display switched off leaves our ramp on the CRTC it had.
    ramps_.restoreChanged();
}

} // namespace vistrel::os::x11
