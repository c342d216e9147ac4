// Qt before anything that brings in X11: the X headers define names Qt uses.
#include <QObject>

#include "os/x11/randr_screen.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "core/model/edid.hpp"

namespace vistrel::os::x11 {

namespace {
constexpr std::size_t kMaxOnline = 16;

// Ignores letter case, so "edp-1" starts with "eDP". The casts to unsigned char are needed because
// std::tolower is undefined for negative char values.
bool startsWith(const std::string& text, const char* prefix) {
    const std::string p(prefix);
    if (text.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(p[i])))
            return false;
    return true;
}
} // namespace

bool isBuiltInConnector(const std::string& connector) {
    return startsWith(connector, "eDP") || startsWith(connector, "LVDS") || startsWith(connector, "DSI");
}

// Selects the RandR events before the first read, so that a change made after that read is
// announced. The event handler notes what changed, and the batch handler compares once for the
// whole burst.
RandrScreen::RandrScreen(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)),
      turn_(std::make_unique<QObject>()),
      listeners_(std::make_shared<ListenerList<const DisplayNotice&>>()) {
    Display* d = connection_->display();
    XRRSelectInput(d, connection_->root(),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                       RROutputPropertyNotifyMask);
    const int base = connection_->randrEventBase();
    eventHandle_ = connection_->addHandler([this, base](XEvent& event) {
        if (event.type == base + RRScreenChangeNotify) {
            // Xlib keeps its own copy of the screen size and updates it for this event only
            // through this call, echo or not.
            XRRUpdateConfiguration(&event);
            // An echo still counts as seen below, so its notices go out, but from the snapshot
            // that changed() stored.
            if (!isEcho(event.xany.serial)) stale_ = true;
            randrEventSeen_ = true;
        } else if (event.type == base + RRNotify) {
            randrEventSeen_ = true;
            // An output's EDID is read again only when its properties or its connection
            // changed; a mode change leaves the monitor as it was.
            const auto& notify = reinterpret_cast<const XRRNotifyEvent&>(event);
            // Starts from the serial alone; the branches below withdraw it when the event says
            // something the stored snapshot may not hold.
            bool told = isEcho(event.xany.serial);
            if (notify.subtype == RRNotify_OutputProperty) {
                // Our changes set no properties.
                told = false;
                edidChanged_.insert(static_cast<std::uint32_t>(reinterpret_cast<const XRROutputPropertyNotifyEvent&>(event).output));
            } else if (notify.subtype == RRNotify_OutputChange) {
                const auto& change = reinterpret_cast<const XRROutputChangeNotifyEvent&>(event);
                const RandrOutput* known = snapshot_ ? snapshot_->output(static_cast<std::uint32_t>(change.output)) : nullptr;
                if (!known || known->connected != (change.connection == RR_Connected)) {
                    told = false;
                    edidChanged_.insert(static_cast<std::uint32_t>(change.output));
                }
            } else if (notify.subtype != RRNotify_CrtcChange) {
                told = false;
            }
            if (!told) stale_ = true;
        }
    });
    batchHandle_ = connection_->addBatchHandler([this] {
        queuedAtRead_ = 0; // the queue was drained
        if (!randrEventSeen_) return;
        randrEventSeen_ = false;
        publishChanges();
    });
    connection_->sync();
    // The baseline for publishChanges(): without it the first comparison would report each present
    // display as added.
    seen_ = buildView();
}

// Defined here because turn_ is a unique_ptr to QObject, which the header only declares; deleting
// it needs the full type.
RandrScreen::~RandrScreen() = default;

// Takes over the snapshot together with the serials it accounts for. With first 120 and last 126,
// a CRTC notice of serial 123 leaves the snapshot in use, while 127 marks it stale.
void RandrScreen::changed(AppliedLayout applied) {
    snapshot_ = std::move(applied.after);
    echoFirst_ = applied.firstSerial;
    echoLast_ = applied.lastSerial;
    stale_ = false;
    view_.reset();
    // What the change's round trips read from the socket is its own echo.
    queuedAtRead_ = connection_->queuedAlready();
    markQueueChecked();
}

// Until the posted reset runs, snapshot() does not look at the socket again. The early return
// keeps one reset pending at a time. turn_ is the receiver, so Qt drops a pending reset when turn_
// is destroyed.
void RandrScreen::markQueueChecked() {
    if (queueChecked_) return;
    queueChecked_ = true;
    // Posted, not timed: it runs when this turn's work is done and wakes nothing later.
    QMetaObject::invokeMethod(turn_.get(), [this] { queueChecked_ = false; }, Qt::QueuedConnection);
}

// The pointer leads into snapshot_ and holds until the next read replaces it. After a successful
// call, further calls in the same turn give the same picture unless an event or invalidate()
// intervenes.
const RandrSnapshot* RandrScreen::snapshot() {
    // Events that arrived since the last read may announce a change made by another
    // program: read afresh (the events themselves stay queued for the event loop). The
    // socket is looked at once per turn of the event loop, not at every accessor: one
    // command sees one snapshot, and a later turn hears of what came meanwhile.
    if (!stale_ && !queueChecked_) {
        markQueueChecked();
        // Events already queued at the last read are not news: with 3 queued then, 3 now keeps the
        // snapshot and 4 causes a read.
        if (connection_->queuedEvents() > queuedAtRead_) stale_ = true;
    }
    if (stale_ || !snapshot_) {
        // The first read asks the server to look at the outputs; later ones rely on its events.
        auto fresh = readSnapshot(*connection_, true, !probed_, snapshot_ ? &*snapshot_ : nullptr, edidChanged_);
        if (fresh) edidChanged_.clear();
        // Replaced only now because readSnapshot() was given a pointer to the old one. A failed
        // read leaves it empty, and the next call tries again.
        snapshot_ = std::move(fresh);
        probed_ = true;
        stale_ = false;
        view_.reset();
        // The round trips above read whatever the socket held into the queue.
        queuedAtRead_ = connection_->queuedAlready();
        markQueueChecked();
    }
    return snapshot_ ? &*snapshot_ : nullptr;
}

std::vector<DisplayId> RandrScreen::online() {
    std::vector<DisplayId> ids;
    const RandrSnapshot* snap = snapshot();
    if (!snap) return ids;
    for (const auto& o : snap->outputs) {
        const RandrCrtc* c = snap->crtc(o.crtc);
        if (!c || c->mode == 0) continue;
        if (ids.size() == kMaxOnline) break;
        ids.push_back(o.id);
    }
    return ids;
}

std::vector<DisplayId> RandrScreen::connected() {
    std::vector<DisplayId> ids;
    const RandrSnapshot* snap = snapshot();
    if (!snap) return ids;
    for (const auto& o : snap->outputs) {
        const RandrCrtc* c = snap->crtc(o.crtc);
        // An output still lit after its monitor was unplugged counts too, so each id from online()
        // is also in this list and gets facts in buildView().
        if (o.connected || (c && c->mode != 0)) ids.push_back(o.id);
    }
    return ids;
}

std::optional<DisplayId> RandrScreen::mainDisplay() {
    const auto ids = online();
    if (ids.empty()) return std::nullopt;
    const RandrSnapshot* snap = snapshot();
    if (snap && std::find(ids.begin(), ids.end(), snap->primary) != ids.end()) return snap->primary;
    return ids.front();
}

std::uint32_t RandrScreen::crtcOf(DisplayId id) {
    const RandrSnapshot* snap = snapshot();
    if (!snap) return 0;
    const RandrOutput* o = snap->output(id);
    if (!o) return 0;
    const RandrCrtc* c = snap->crtc(o->crtc);
    return c && c->mode != 0 ? c->id : 0;
}

Point RandrScreen::mainRootOrigin() {
    const auto main = mainDisplay();
    const RandrSnapshot* snap = snapshot();
    if (!main || !snap) return {};
    const RandrCrtc* c = snap->crtc(snap->output(*main)->crtc);
    return c ? Point{double(c->x), double(c->y)} : Point{};
}

// The first snapshot() call settles the picture for this turn, so online(), mainDisplay() and the
// others below see the same one and snap stays valid through them.
RandrScreen::View RandrScreen::buildView() {
    View view;
    const RandrSnapshot* snap = snapshot();
    if (!snap) return view;
    const auto onlineIds = online();
    view.main = mainDisplay();
    // With the main display at root (1920, 0), an output at root (0, 0) gets the origin (-1920,
    // 0).
    const Point shift = mainRootOrigin();
    auto isOnline = [&](DisplayId id) { return std::find(onlineIds.begin(), onlineIds.end(), id) != onlineIds.end(); };

    // Mirror groups: online outputs that show the same root rectangle.
    using Key = std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
    // One master for each rectangle. emplace keeps an existing entry, so the order of the next
    // three steps is the order of precedence.
    std::map<Key, DisplayId> master;
    auto keyOf = [&](const RandrCrtc& c) { return Key{c.x, c.y, c.width, c.height}; };
    // First the sources the program chose, as long as both outputs are online and still share a
    // rectangle; other pairs are passed over, not erased.
    for (const auto& [mirror, source] : mirrors_) {
        if (!isOnline(mirror) || !isOnline(source)) continue;
        const RandrCrtc* m = snap->crtc(snap->output(mirror)->crtc);
        const RandrCrtc* c = snap->crtc(snap->output(source)->crtc);
        if (m && c && keyOf(*m) == keyOf(*c)) master.emplace(keyOf(*c), source);
    }
    if (view.main) {
        const RandrCrtc* c = snap->crtc(snap->output(*view.main)->crtc);
        if (c) master.emplace(keyOf(*c), *view.main);
    }
    // Last, the first online output of each rectangle still without a master. The lookup of master
    // below relies on each online output's key being present.
    for (auto id : onlineIds) {
        const RandrCrtc* c = snap->crtc(snap->output(id)->crtc);
        if (c && !master.count(keyOf(*c))) master[keyOf(*c)] = id;
    }

    for (auto id : connected()) {
        const RandrOutput* o = snap->output(id);
        DisplayFacts f;
        f.id = id;
        f.connector = o->name;
        f.setEdid(o->edid);
        const std::optional<EDID>& edid = f.parsedEdid;
        f.name = edid && edid->name && !edid->name->empty() ? *edid->name : o->name;
        f.builtIn = isBuiltInConnector(o->name);
        f.enabled = isOnline(id);
        if (f.enabled) {
            const RandrCrtc* c = snap->crtc(o->crtc);
            f.bounds = Rect{c->x - shift.x, c->y - shift.y, double(c->width), double(c->height)};
            f.rotation = degreesFromRandr(c->rotation);
            // Upright and the reflections do not count: a CRTC that offers only those cannot turn
            // the picture.
            f.canRotate = (c->rotations & (RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) != 0;
            const DisplayId m = master[keyOf(*c)];
            if (m != id) f.mirrorOf = m;
        }
        if (o->widthMillimeters > 0 && o->heightMillimeters > 0)
            f.sizeMillimeters = Size{double(o->widthMillimeters), double(o->heightMillimeters)};
        else if (edid && edid->widthCentimeters > 0 && edid->heightCentimeters > 0)
            f.sizeMillimeters = Size{edid->widthCentimeters * 10.0, edid->heightCentimeters * 10.0};
        view.order.push_back(id);
        view.facts[id] = std::move(f);
    }
    return view;
}

const RandrScreen::View& RandrScreen::view() {
    snapshot(); // may make the view stale
    if (!view_) view_ = buildView();
    return *view_;
}

std::optional<DisplayFacts> RandrScreen::facts(DisplayId id) {
    const View& v = view();
    auto it = v.facts.find(id);
    if (it == v.facts.end()) return std::nullopt;
    return it->second;
}

Subscription RandrScreen::observe(std::function<void(const DisplayNotice&)> listener) {
    return subscribe(listeners_, std::move(listener));
}

void RandrScreen::publishChanges() {
    View now = view();
    std::vector<DisplayNotice> notices;
    std::map<DisplayId, std::uint32_t> flags;
    auto add = [&](DisplayId id, std::uint32_t bits) { flags[id] |= bits; };
    for (const auto& [id, f] : now.facts) {
        auto it = seen_.facts.find(id);
        if (it == seen_.facts.end()) {
            add(id, change::added | (f.enabled ? change::enabled : change::disabled));
            continue;
        }
        const DisplayFacts& old = it->second;
        if (old.enabled != f.enabled) add(id, f.enabled ? change::enabled : change::disabled);
        // Origins are relative to the main display: when main goes from a display at root (0, 0)
        // to one at (1920, 0), both count as moved.
        if (old.bounds.origin() != f.bounds.origin() && f.enabled) add(id, change::moved);
        // Asked only of displays that are on before and after, as switching on or off changes the
        // size by itself.
        if (old.bounds.size() != f.bounds.size() && f.enabled && old.enabled) add(id, change::setMode);
        if (old.mirrorOf != f.mirrorOf) add(id, f.mirrorOf ? change::mirror : change::unmirror);
        if (old.rotation != f.rotation) add(id, change::rotated);
        // Adds no bits but creates the entry, so a notice still goes out for a new EDID, name or
        // size.
        if (old.edid != f.edid || old.name != f.name || old.sizeMillimeters != f.sizeMillimeters) add(id, 0);
    }
    for (const auto& [id, f] : seen_.facts)
        if (!now.facts.count(id)) add(id, change::removed);
    if (now.main != seen_.main) {
        // Both the new and the old main are told; an old one that is gone has only its removal
        // reported.
        if (now.main) add(*now.main, change::setMain);
        if (seen_.main && now.facts.count(*seen_.main)) add(*seen_.main, change::setMain);
    }
    // Updated before the listeners run, so a comparison started from one of them begins at the new
    // state and repeats nothing.
    seen_ = std::move(now);
    // In the system's order: present displays first, then those that went away.
    for (auto id : seen_.order)
        if (flags.count(id)) notices.push_back({id, flags[id]});
    for (const auto& [id, bits] : flags)
        if (!seen_.facts.count(id)) notices.push_back({id, bits});
    for (const auto& notice : notices) listeners_->notify(notice);
}

} // namespace vistrel::os::x11
