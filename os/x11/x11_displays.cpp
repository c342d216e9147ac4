#include "os/x11/x11_displays.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "core/common/log.hpp"
#include "core/model/edid.hpp"

namespace vistrel::os::x11 {

// ---- Displays ---------------------------------------------------------------------------

std::vector<DisplayId> X11Displays::online() { return screen_->online(); }

std::vector<DisplayId> X11Displays::connected() { return screen_->connected(); }

std::optional<DisplayFacts> X11Displays::facts(DisplayId id) { return screen_->facts(id); }

std::optional<DisplayId> X11Displays::mainDisplay() { return screen_->mainDisplay(); }

Point X11Displays::windowSystemOrigin() { return screen_->mainRootOrigin(); }

nlohmann::json X11Displays::info(DisplayId id) {
    auto f = screen_->facts(id);
    if (!f) return nlohmann::json::object();
    nlohmann::json info = nlohmann::json::object();
    info["IODisplayLocation"] = f->connector;
    if (auto edid = EDID::parse(std::span<const std::uint8_t>(f->edid))) {
        if (edid->name && !edid->name->empty()) info["DisplayProductName"] = {{"en_US", *edid->name}};
        info["DisplayWeekManufacture"] = edid->week;
        info["DisplayYearManufacture"] = edid->year;
        info["DisplayVendorID"] = (int(f->edid[8]) << 8) | f->edid[9];
        info["DisplayProductID"] = edid->productCode;
        info["DisplaySerialNumber"] = edid->serialNumber;
    }
    return info;
}

Subscription X11Displays::observe(std::function<void(const DisplayNotice&)> listener) {
    return screen_->observe(std::move(listener));
}

// ---- Modes ------------------------------------------------------------------------------

std::vector<ModeRecord> X11Modes::publicModes(DisplayId id) {
    std::vector<ModeRecord> list;
    const RandrSnapshot* snap = screen_->snapshot();
    const RandrOutput* output = snap ? snap->output(id) : nullptr;
    if (!output) return list;
    for (auto modeId : output->modes) {
        const RandrMode* m = snap->mode(modeId);
        if (!m) continue;
        ModeRecord r;
        r.number = m->id;
        r.width = r.pixelWidth = m->width;
        r.height = r.pixelHeight = m->height;
        const double rate = m->refreshRate();
        r.refreshRate = std::isfinite(rate) ? rate : 0;
        r.isHiDPI = false;
        r.isNative = output->preferredMode == m->id;
        r.bitsPerSample = 8;
        list.push_back(r);
    }
    return list;
}

std::optional<std::int64_t> X11Modes::currentMode(DisplayId id) {
    const std::uint32_t crtcId = screen_->crtcOf(id);
    const RandrSnapshot* snap = screen_->snapshot();
    const RandrCrtc* crtc = snap ? snap->crtc(crtcId) : nullptr;
    if (!crtc || crtc->mode == 0) return std::nullopt;
    return crtc->mode;
}

// ---- Configuration ----------------------------------------------------------------------

namespace {

class X11Transaction : public ConfigTransaction {
public:
    explicit X11Transaction(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}

    bool setOrigin(DisplayId id, Point origin) override {
        if (!open_ || !known(id) || !fits(origin.x) || !fits(origin.y)) return false;
        ops_.push_back({Op::Origin, id, origin});
        return true;
    }
    bool setMirror(DisplayId id, std::optional<DisplayId> source) override {
        if (!open_ || !known(id) || (source && (!known(*source) || *source == id))) return false;
        Op op{Op::Mirror, id};
        op.source = source;
        ops_.push_back(op);
        return true;
    }
    bool setMode(DisplayId id, std::int64_t modeNumber) override {
        if (!open_ || !known(id)) return false;
        const RandrOutput* output = screen_->snapshot()->output(id);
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
        if (rotation == 0 || (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)) return false;
        // Only what a CRTC this output may use can do; the dummy driver can do none.
        const RandrSnapshot* snap = screen_->snapshot();
        const RandrOutput* output = snap->output(id);
        bool supported = false;
        const std::uint32_t own = screen_->crtcOf(id);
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

private:
    struct Op {
        enum Kind { Origin, Mirror, Mode, Enabled, Rotation, Main } kind;
        DisplayId id = 0;
        Point point{};
        std::optional<DisplayId> source{};
        std::uint32_t mode = 0;
        bool on = true;
        std::uint16_t rotation = 1;
    };

    static bool fits(double v) {
        return std::isfinite(v) && v >= std::numeric_limits<std::int32_t>::min() &&
               v <= std::numeric_limits<std::int32_t>::max();
    }
    bool known(DisplayId id) {
        const RandrSnapshot* snap = screen_->snapshot();
        if (!snap || !snap->output(id)) return false;
        const auto ids = screen_->connected();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::shared_ptr<RandrScreen> screen_;
    std::vector<Op> ops_;
    bool open_ = true;
};

struct Target {
    bool on = false;
    std::uint32_t mode = 0;
    double x = std::nan("");
    double y = std::nan("");
    std::uint16_t rotation = RR_Rotate_0;
};

std::pair<double, double> extentOf(const RandrSnapshot& snap, const Target& t) {
    const RandrMode* m = snap.mode(t.mode);
    if (!m) return {0, 0};
    if (t.rotation & (RR_Rotate_90 | RR_Rotate_270)) return {double(m->height), double(m->width)};
    return {double(m->width), double(m->height)};
}

bool X11Transaction::complete(ConfigScope) {
    if (!open_) return false;
    open_ = false;
    if (ops_.empty()) return true;
    const RandrSnapshot* snapPtr = screen_->snapshot();
    if (!snapPtr) return false;
    const RandrSnapshot snap = *snapPtr;
    const Point shift = screen_->mainRootOrigin();
    const auto currentMain = screen_->mainDisplay();
    const auto order = screen_->connected();

    std::map<DisplayId, Target> targets;
    std::map<DisplayId, std::optional<DisplayId>> mirrorsNow;
    for (auto id : screen_->online()) {
        const RandrCrtc* c = snap.crtc(snap.output(id)->crtc);
        targets[id] = Target{true, c->mode, c->x - shift.x, c->y - shift.y, c->rotation};
        if (auto f = screen_->facts(id)) mirrorsNow[id] = f->mirrorOf;
    }
    auto entry = [&](DisplayId id) -> Target& {
        auto it = targets.find(id);
        if (it != targets.end()) return it->second;
        Target t;
        auto& remembered = screen_->switchedOff();
        const RandrOutput* output = snap.output(id);
        if (auto r = remembered.find(id); r != remembered.end() &&
            std::find(output->modes.begin(), output->modes.end(), r->second.mode) != output->modes.end()) {
            t.mode = r->second.mode;
            t.x = r->second.origin.x;
            t.y = r->second.origin.y;
            t.rotation = r->second.rotation;
        } else if (output->preferredMode) {
            t.mode = output->preferredMode;
        } else if (!output->modes.empty()) {
            t.mode = output->modes.front();
        }
        return targets[id] = t;
    };

    std::optional<DisplayId> explicitMain;
    std::vector<Op> mirrorOps;
    std::set<DisplayId> placed;      // given an origin or a mirror source in this transaction
    std::set<DisplayId> originGiven; // given an origin in this transaction
    for (const auto& op : ops_) {
        switch (op.kind) {
        case Op::Origin:
            entry(op.id).x = op.point.x;
            entry(op.id).y = op.point.y;
            placed.insert(op.id);
            originGiven.insert(op.id);
            break;
        case Op::Mode: entry(op.id).mode = op.mode; break;
        case Op::Rotation: entry(op.id).rotation = op.rotation; break;
        case Op::Enabled: entry(op.id).on = op.on; break;
        case Op::Main: explicitMain = op.id; break;
        case Op::Mirror:
            mirrorOps.push_back(op);
            placed.insert(op.id);
            break;
        }
    }
    // A mirror stands where its source stands: when the source moves, it moves along.
    for (const auto& [id, source] : mirrorsNow) {
        if (!source || placed.count(id) || !targets.count(*source) || !targets[*source].on) continue;
        targets[id].x = targets[*source].x;
        targets[id].y = targets[*source].y;
    }

    // Right of everything else, at the top of the main display: where a display goes that
    // has no place of its own (first switch-on, end of mirroring).
    auto placeRightOfOthers = [&](DisplayId id) {
        double right = 0;
        bool any = false;
        for (const auto& [other, t] : targets) {
            if (other == id || !t.on || std::isnan(t.x)) continue;
            right = any ? std::max(right, t.x + extentOf(snap, t).first) : t.x + extentOf(snap, t).first;
            any = true;
        }
        Target& t = targets[id];
        t.x = right;
        t.y = 0;
    };
    for (auto& [id, t] : targets)
        if (t.on && (std::isnan(t.x) || std::isnan(t.y))) placeRightOfOthers(id);

    for (const auto& op : mirrorOps) {
        if (op.source) {
            auto src = targets.find(*op.source);
            if (src == targets.end() || !src->second.on) return false;
            const Target source = src->second;
            const RandrMode* sourceMode = snap.mode(source.mode);
            const RandrOutput* output = snap.output(op.id);
            std::uint32_t chosen = 0;
            double bestDistance = 0;
            for (auto modeId : output->modes) {
                const RandrMode* m = snap.mode(modeId);
                if (!m || !sourceMode || m->width != sourceMode->width || m->height != sourceMode->height) continue;
                const double distance = modeId == source.mode ? -1 : std::abs(m->refreshRate() - sourceMode->refreshRate());
                if (!chosen || distance < bestDistance) {
                    chosen = modeId;
                    bestDistance = distance;
                }
            }
            if (!chosen) return false;
            Target& t = entry(op.id);
            t.on = true;
            t.mode = chosen;
            t.x = source.x;
            t.y = source.y;
            t.rotation = source.rotation;
        } else {
            auto it = targets.find(op.id);
            if (it == targets.end() || !it->second.on) continue;
            bool mirrored = mirrorsNow.count(op.id) && mirrorsNow[op.id].has_value();
            for (const auto& [other, t] : targets) {
                if (other == op.id || !t.on) continue;
                if (t.x == it->second.x && t.y == it->second.y && extentOf(snap, t) == extentOf(snap, it->second))
                    mirrored = true;
            }
            // Out of the mirror: where the transaction puts it (putting a whole arrangement
            // back), else beside the others.
            if (mirrored && !originGiven.count(op.id)) placeRightOfOthers(op.id);
        }
    }

    // The main display: the one asked for; else the present one while it stays at the
    // origin; else the display moved to the origin; else the present one; else the first.
    std::vector<DisplayId> onIds;
    for (auto id : order)
        if (targets.count(id) && targets[id].on) onIds.push_back(id);
    if (onIds.empty()) return false;
    std::optional<DisplayId> newMain;
    auto isOn = [&](DisplayId id) { return targets.count(id) && targets[id].on; };
    auto atOrigin = [&](DisplayId id) { return targets[id].x == 0 && targets[id].y == 0; };
    if (explicitMain) {
        if (!isOn(*explicitMain)) return false;
        newMain = explicitMain;
    } else if (currentMain && isOn(*currentMain) && atOrigin(*currentMain)) {
        newMain = currentMain;
    } else {
        for (auto id : onIds)
            if (atOrigin(id)) {
                newMain = id;
                break;
            }
        if (!newMain) newMain = currentMain && isOn(*currentMain) ? currentMain : std::optional<DisplayId>(onIds.front());
    }

    double minX = 0;
    double minY = 0;
    bool first = true;
    for (auto id : onIds) {
        const Target& t = targets[id];
        if (!std::isfinite(t.x) || !std::isfinite(t.y)) return false;
        minX = first ? t.x : std::min(minX, t.x);
        minY = first ? t.y : std::min(minY, t.y);
        first = false;
    }
    Layout layout;
    for (auto id : order) {
        auto it = targets.find(id);
        const bool wasOn = screen_->crtcOf(id) != 0;
        if (it == targets.end() || !it->second.on) {
            if (wasOn) layout.outputs[id].enabled = false;
            continue;
        }
        const Target& t = it->second;
        const double rx = std::round(t.x - minX);
        const double ry = std::round(t.y - minY);
        if (!fits(rx) || !fits(ry)) return false;
        layout.outputs[id] = OutputPlacement{true, t.mode, std::int32_t(rx), std::int32_t(ry), t.rotation};
    }
    layout.primary = newMain;

    std::string why;
    const ApplyResult result = applyLayout(screen_->connection(), layout, &why);
    screen_->invalidate();
    if (result != ApplyResult::applied && result != ApplyResult::unchanged) {
        log::error("display configuration not applied: %s", why);
        return false;
    }
    // Remember where each display the program switched off was, in the new coordinates.
    auto& remembered = screen_->switchedOff();
    const Target& mainTarget = targets[*newMain];
    for (auto& [id, t] : targets) {
        if (t.on) {
            remembered.erase(id);
        } else if (std::find(order.begin(), order.end(), id) != order.end() && !std::isnan(t.x)) {
            remembered[id] = RandrScreen::SwitchedOff{t.mode, Point{std::round(t.x - mainTarget.x), std::round(t.y - mainTarget.y)},
                                                      t.rotation};
        }
    }
    return true;
}

} // namespace

std::unique_ptr<ConfigTransaction> X11Configuration::begin() {
    if (!screen_->snapshot()) return nullptr;
    return std::make_unique<X11Transaction>(screen_);
}

// ---- Gamma ------------------------------------------------------------------------------

X11Gamma::X11Gamma(std::shared_ptr<RandrScreen> screen)
    : screen_(std::move(screen)), ramps_(screen_->sharedConnection()) {}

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

bool X11Gamma::restore(DisplayId id) { return ramps_.restore(screen_->crtcOf(id)); }

void X11Gamma::restoreAll() {
    for (auto crtc : ramps_.touched()) ramps_.restore(crtc);
}

// ---- Compositing ----

bool X11Compositing::translucentWindows() {
    Display* d = connection_->display();
    if (!d) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.c_str(), False);
    return selection != None && XGetSelectionOwner(d, selection) != None;
}

// ---- Pointer ----------------------------------------------------------------------------

std::optional<Point> X11Pointer::location() {
    Display* d = screen_->connection().display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, screen_->connection().root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    const Point shift = screen_->mainRootOrigin();
    return Point{rootX - shift.x, rootY - shift.y};
}

bool X11Pointer::setHidden(bool hidden) {
    Display* d = screen_->connection().display();
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d, &event, &error)) return false;
    if (hidden) XFixesHideCursor(d, screen_->connection().root());
    else XFixesShowCursor(d, screen_->connection().root());
    XFlush(d);
    return true;
}

} // namespace vistrel::os::x11
