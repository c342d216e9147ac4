#include "os/x11/randr.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

namespace vistrel::os::x11 {

std::uint16_t randrRotation(int degreesClockwise) {
    switch (((degreesClockwise % 360) + 360) % 360) {
    case 0: return RR_Rotate_0;
    case 90: return RR_Rotate_270;
    case 180: return RR_Rotate_180;
    case 270: return RR_Rotate_90;
    default: return 0;
    }
}

int degreesFromRandr(std::uint16_t rotation) {
    switch (rotation & 0x0f) {
    case RR_Rotate_90: return 270;
    case RR_Rotate_180: return 180;
    case RR_Rotate_270: return 90;
    default: return 0;
    }
}

double RandrMode::refreshRate() const {
    if (hTotal == 0 || vTotal == 0 || dotClock == 0) return 0;
    double lines = vTotal;
    if (flags & RR_DoubleScan) lines *= 2;
    if (flags & RR_Interlace) lines /= 2;
    return static_cast<double>(dotClock) / (static_cast<double>(hTotal) * lines);
}

const RandrOutput* RandrSnapshot::output(std::uint32_t id) const {
    for (const auto& o : outputs)
        if (o.id == id) return &o;
    return nullptr;
}

const RandrOutput* RandrSnapshot::output(const std::string& name) const {
    for (const auto& o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

const RandrCrtc* RandrSnapshot::crtc(std::uint32_t id) const {
    for (const auto& c : crtcs)
        if (c.id == id) return &c;
    return nullptr;
}

const RandrMode* RandrSnapshot::mode(std::uint32_t id) const {
    auto it = modes.find(id);
    return it == modes.end() ? nullptr : &it->second;
}

namespace {

Display* dpy(Connection& c) { return c.display(); }

struct Resources {
    XRRScreenResources* res = nullptr;
    ~Resources() {
        if (res) XRRFreeScreenResources(res);
    }
};

bool rootSize(Connection& c, std::int32_t& width, std::int32_t& height) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(dpy(c), c.root(), &root, &x, &y, &w, &h, &border, &depth)) return false;
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return true;
}

// The screen's size in pixels and in millimetres as the server last announced it.
struct ScreenSize {
    int width = 0;
    int height = 0;
    int widthMillimetres = 0;
    int heightMillimetres = 0;
};

struct QueuedChange {
    int type = 0;
    Window root = 0;
    std::optional<ScreenSize> latest;
};

// Looks at every event in the queue and takes none.
Bool noteScreenChange(Display*, XEvent* event, XPointer argument) {
    auto* queued = reinterpret_cast<QueuedChange*>(argument);
    if (event->type != queued->type) return False;
    const auto& e = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(*event);
    if (e.root != queued->root) return False;
    // As Xlib takes it in: a rotated screen's sizes come across.
    if (e.rotation & (RR_Rotate_90 | RR_Rotate_270)) queued->latest = ScreenSize{e.height, e.width, e.mheight, e.mwidth};
    else queued->latest = ScreenSize{e.width, e.height, e.mwidth, e.mheight};
    return False;
}

// The last size announced before the replies read so far: the latest screen change notice
// still in the queue, else what Xlib took in from the ones it has handled.
ScreenSize lastScreenSize(Connection& c) {
    Display* d = dpy(c);
    QueuedChange queued;
    queued.type = c.randrEventBase() + RRScreenChangeNotify;
    queued.root = c.root();
    XEvent unused;
    XCheckIfEvent(d, &unused, noteScreenChange, reinterpret_cast<XPointer>(&queued));
    if (queued.latest) return *queued.latest;
    const int screen = DefaultScreen(d);
    return ScreenSize{DisplayWidth(d, screen), DisplayHeight(d, screen), DisplayWidthMM(d, screen),
                      DisplayHeightMM(d, screen)};
}

} // namespace

namespace {

// One round trip, no error trap of its own: callers trap.
std::vector<std::uint8_t> readEdidProperty(Display* d, std::uint32_t output, Atom edidAtom) {
    std::vector<std::uint8_t> bytes;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XRRGetOutputProperty(d, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success) {
        if (data && format == 8 && type == XA_INTEGER && count > 0) bytes.assign(data, data + count);
        if (data) XFree(data);
    }
    return bytes;
}

} // namespace

std::vector<std::uint8_t> readEdid(Connection& connection, std::uint32_t output) {
    std::vector<std::uint8_t> bytes;
    Display* d = dpy(connection);
    const Atom edidAtom = XInternAtom(d, "EDID", True);
    if (edidAtom == None) return bytes;
    connection.trap([&] { bytes = readEdidProperty(d, output, edidAtom); });
    return bytes;
}

bool writeEdid(Connection& connection, std::uint32_t output, const std::vector<std::uint8_t>& bytes) {
    Display* d = dpy(connection);
    const Atom edidAtom = XInternAtom(d, "EDID", False);
    const int error = connection.trap([&] {
        XRRChangeOutputProperty(d, output, edidAtom, XA_INTEGER, 8, PropModeReplace, bytes.data(),
                                static_cast<int>(bytes.size()));
    });
    return error == 0;
}

std::optional<RandrSnapshot> readSnapshot(Connection& connection, bool withEdid, bool probe,
                                          const RandrSnapshot* edidsOf, const std::set<std::uint32_t>& edidChanged) {
    Display* d = dpy(connection);
    RandrSnapshot snap;
    Resources resources;
    int error = connection.trap([&] {
        resources.res = probe ? XRRGetScreenResources(d, connection.root())
                              : XRRGetScreenResourcesCurrent(d, connection.root());
    });
    if (error || !resources.res) return std::nullopt;
    if (!probe && resources.res->noutput == 0) {
        // The cheap query may know nothing yet right after the server started: probe once.
        XRRFreeScreenResources(resources.res);
        resources.res = nullptr;
        error = connection.trap([&] { resources.res = XRRGetScreenResources(d, connection.root()); });
        if (error || !resources.res) return std::nullopt;
    }
    XRRScreenResources* res = resources.res;
    snap.configTimestamp = res->configTimestamp;

    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    if (XRRGetScreenSizeRange(d, connection.root(), &minW, &minH, &maxW, &maxH)) {
        snap.minWidth = minW;
        snap.minHeight = minH;
        snap.maxWidth = maxW;
        snap.maxHeight = maxH;
    }
    if (!rootSize(connection, snap.width, snap.height)) return std::nullopt;
    // The size in millimetres at the present size in pixels. No request asks the server for
    // it: Xlib keeps the screen's size in both units as of the last screen change it has taken
    // in, and a later one may still wait in the queue. Together they give the density, which
    // every change keeps.
    const ScreenSize known = lastScreenSize(connection);
    auto atDensity = [](std::int32_t pixels, int knownPixels, int knownMillimetres) -> std::int32_t {
        if (pixels <= 0 || knownPixels <= 0 || knownMillimetres <= 0) return 0;
        return static_cast<std::int32_t>(std::lround(double(knownMillimetres) * pixels / knownPixels));
    };
    snap.widthMillimeters = atDensity(snap.width, known.width, known.widthMillimetres);
    snap.heightMillimeters = atDensity(snap.height, known.height, known.heightMillimetres);
    snap.primary = static_cast<std::uint32_t>(XRRGetOutputPrimary(d, connection.root()));

    for (int i = 0; i < res->nmode; ++i) {
        const XRRModeInfo& m = res->modes[i];
        RandrMode mode;
        mode.id = static_cast<std::uint32_t>(m.id);
        mode.name = m.name ? std::string(m.name, m.nameLength) : std::string();
        mode.width = m.width;
        mode.height = m.height;
        mode.dotClock = m.dotClock;
        mode.hTotal = m.hTotal;
        mode.vTotal = m.vTotal;
        mode.flags = m.modeFlags;
        snap.modes[mode.id] = mode;
    }

    // Every query below waits for its reply; errors (an object gone meanwhile) give no
    // reply and are collected by the one trap around them all.
    const Atom edidAtom = withEdid ? XInternAtom(d, "EDID", True) : None;
    connection.trap([&] {
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(d, res, res->crtcs[i]);
        if (!info) continue;
        RandrCrtc crtc;
        crtc.id = static_cast<std::uint32_t>(res->crtcs[i]);
        crtc.x = info->x;
        crtc.y = info->y;
        crtc.width = info->width;
        crtc.height = info->height;
        crtc.mode = static_cast<std::uint32_t>(info->mode);
        crtc.rotation = info->rotation;
        crtc.rotations = info->rotations;
        for (int k = 0; k < info->noutput; ++k) crtc.outputs.push_back(static_cast<std::uint32_t>(info->outputs[k]));
        for (int k = 0; k < info->npossible; ++k)
            crtc.possibleOutputs.push_back(static_cast<std::uint32_t>(info->possible[k]));
        XRRFreeCrtcInfo(info);
        snap.crtcs.push_back(std::move(crtc));
    }

    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
        if (!info) continue;
        RandrOutput output;
        output.id = static_cast<std::uint32_t>(res->outputs[i]);
        output.name = info->name ? std::string(info->name, info->nameLen) : std::string();
        output.connected = info->connection == RR_Connected;
        output.crtc = static_cast<std::uint32_t>(info->crtc);
        for (int k = 0; k < info->ncrtc; ++k) output.crtcs.push_back(static_cast<std::uint32_t>(info->crtcs[k]));
        for (int k = 0; k < info->nmode; ++k) output.modes.push_back(static_cast<std::uint32_t>(info->modes[k]));
        if (info->npreferred > 0 && info->nmode > 0) output.preferredMode = static_cast<std::uint32_t>(info->modes[0]);
        output.widthMillimeters = info->mm_width;
        output.heightMillimeters = info->mm_height;
        XRRFreeOutputInfo(info);
        const RandrOutput* known = edidsOf ? edidsOf->output(output.id) : nullptr;
        // Connected or not as before, and no property notice since: the EDID is as it was
        // (a disconnected output's too, which is usually none).
        if (known && known->connected == output.connected && !edidChanged.count(output.id)) output.edid = known->edid;
        else if (edidAtom != None) output.edid = readEdidProperty(d, output.id, edidAtom);
        snap.outputs.push_back(std::move(output));
    }
    });
    return snap;
}

Layout currentLayout(const RandrSnapshot& snapshot) {
    Layout layout;
    for (const auto& o : snapshot.outputs) {
        const RandrCrtc* c = snapshot.crtc(o.crtc);
        if (!c || c->mode == 0) continue;
        layout.outputs[o.id] = OutputPlacement{true, c->mode, c->x, c->y, c->rotation};
    }
    if (snapshot.primary) layout.primary = snapshot.primary;
    return layout;
}

namespace {

struct CrtcConfig {
    std::uint32_t mode = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t rotation = RR_Rotate_0;
    std::vector<std::uint32_t> outputs; // sorted
    friend bool operator==(const CrtcConfig&, const CrtcConfig&) = default;
};

CrtcConfig configOf(const RandrCrtc& c) {
    CrtcConfig config;
    if (c.mode == 0) return config;
    config.mode = c.mode;
    config.x = c.x;
    config.y = c.y;
    config.rotation = c.rotation;
    config.outputs = c.outputs;
    std::sort(config.outputs.begin(), config.outputs.end());
    return config;
}

// Sets one CRTC. The request has a reply, so an error has come by the time it returns:
// no further round trip is needed to know.
Status setCrtc(Connection& connection, Time configTimestamp, std::uint32_t crtc, const CrtcConfig& config) {
    std::vector<RROutput> outputs(config.outputs.begin(), config.outputs.end());
    // The request takes only the configuration time from the resources.
    XRRScreenResources resources{};
    resources.configTimestamp = configTimestamp;
    Status status = RRSetConfigFailed;
    const int error = connection.trap(
        [&] {
            status = XRRSetCrtcConfig(connection.display(), &resources, crtc, CurrentTime, config.x, config.y,
                                      config.mode ? static_cast<RRMode>(config.mode) : None,
                                      config.mode ? config.rotation : RR_Rotate_0,
                                      outputs.empty() ? nullptr : outputs.data(), static_cast<int>(outputs.size()));
        },
        Connection::Wait::replied);
    return error == 0 ? status : RRSetConfigFailed;
}

// The physical size that keeps the screen's present density; 96 dpi when the server
// reports no size.
std::pair<int, int> millimetresFor(const RandrSnapshot& snap, std::int32_t width, std::int32_t height) {
    double mmPerPixelX = 25.4 / 96.0;
    double mmPerPixelY = 25.4 / 96.0;
    if (snap.width > 0 && snap.widthMillimeters > 0) mmPerPixelX = double(snap.widthMillimeters) / snap.width;
    if (snap.height > 0 && snap.heightMillimeters > 0) mmPerPixelY = double(snap.heightMillimeters) / snap.height;
    return {std::max(1, static_cast<int>(std::lround(width * mmPerPixelX))),
            std::max(1, static_cast<int>(std::lround(height * mmPerPixelY)))};
}

bool setScreenSize(Connection& connection, const RandrSnapshot& snap, std::int32_t width, std::int32_t height) {
    const auto millimetres = millimetresFor(snap, width, height);
    const int error = connection.trap([&] {
        XRRSetScreenSize(connection.display(), connection.root(), width, height, millimetres.first, millimetres.second);
    });
    return error == 0;
}

std::pair<std::uint32_t, std::uint32_t> extent(const RandrMode& mode, std::uint16_t rotation) {
    if (rotation & (RR_Rotate_90 | RR_Rotate_270)) return {mode.height, mode.width};
    return {mode.width, mode.height};
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

class ServerGrab {
public:
    explicit ServerGrab(Connection& c) : c_(c) { XGrabServer(c_.display()); }
    ~ServerGrab() {
        XUngrabServer(c_.display());
        XSync(c_.display(), False);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Connection& c_;
};

} // namespace

namespace {

// The wanted state of every output: the present one, overlaid with the layout. Nothing (and
// why) when the layout names what the server does not have or cannot show.
std::optional<std::map<std::uint32_t, OutputPlacement>> wantedOutputs(const RandrSnapshot& snap, const Layout& layout,
                                                                      std::string& why) {
    std::map<std::uint32_t, OutputPlacement> wanted;
    for (const auto& [id, placement] : currentLayout(snap).outputs) wanted[id] = placement;
    for (const auto& [id, placement] : layout.outputs) {
        const RandrOutput* output = snap.output(id);
        if (!output) {
            why = fmt::format("output {} is unknown", id);
            return std::nullopt;
        }
        if (!placement.enabled) {
            wanted.erase(id);
            continue;
        }
        if (!contains(output->modes, placement.mode)) {
            why = fmt::format("output {} has no mode {}", output->name, placement.mode);
            return std::nullopt;
        }
        if (placement.x < 0 || placement.y < 0) {
            why = fmt::format("output {} placed at a negative position", output->name);
            return std::nullopt;
        }
        if (randrRotation(degreesFromRandr(placement.rotation)) != (placement.rotation & 0x0f)) {
            why = "rotation is not one of 0, 90, 180, 270";
            return std::nullopt;
        }
        wanted[id] = placement;
    }
    if (wanted.empty()) {
        why = "the layout would switch every output off";
        return std::nullopt;
    }
    if (layout.primary && *layout.primary != 0 && !wanted.count(*layout.primary)) {
        why = "the main output would be off";
        return std::nullopt;
    }
    return wanted;
}

// CRTCs: an output keeps its CRTC while it stays on; a CRTC shared by several outputs (a
// clone) stays with the first of them, the others share it only while they still show the
// same picture. Newly enabled outputs take a free CRTC, or share the CRTC of an output that
// shows the same picture when the hardware allows it. Every CRTC must be able to rotate
// as asked.
std::optional<std::map<std::uint32_t, CrtcConfig>> assignCrtcs(const RandrSnapshot& snap,
                                                               const std::map<std::uint32_t, OutputPlacement>& wanted,
                                                               std::string& why) {
    std::map<std::uint32_t, CrtcConfig> target; // crtc -> config
    std::set<std::uint32_t> placed;
    auto samePicture = [](const OutputPlacement& a, const OutputPlacement& b) {
        return a.mode == b.mode && a.x == b.x && a.y == b.y && a.rotation == b.rotation;
    };
    for (const auto& [id, placement] : wanted) {
        const RandrOutput* output = snap.output(id);
        if (!output->crtc) continue;
        auto it = target.find(output->crtc);
        if (it == target.end()) {
            target[output->crtc] = CrtcConfig{placement.mode, placement.x, placement.y, placement.rotation, {id}};
            placed.insert(id);
        } else if (it->second.mode == placement.mode && it->second.x == placement.x && it->second.y == placement.y &&
                   it->second.rotation == placement.rotation) {
            it->second.outputs.push_back(id);
            placed.insert(id);
        }
    }
    for (const auto& [id, placement] : wanted) {
        if (placed.count(id)) continue;
        const RandrOutput* output = snap.output(id);
        std::uint32_t chosen = 0;
        for (auto crtcId : output->crtcs) {
            if (target.count(crtcId)) continue;
            chosen = crtcId;
            break;
        }
        if (chosen) {
            target[chosen] = CrtcConfig{placement.mode, placement.x, placement.y, placement.rotation, {id}};
            placed.insert(id);
            continue;
        }
        for (auto& [crtcId, config] : target) {
            const RandrCrtc* crtc = snap.crtc(crtcId);
            if (!crtc || !contains(crtc->possibleOutputs, id) || !contains(output->crtcs, crtcId)) continue;
            if (samePicture(OutputPlacement{true, config.mode, config.x, config.y, config.rotation}, placement)) {
                config.outputs.push_back(id);
                chosen = crtcId;
                break;
            }
        }
        if (!chosen) {
            why = fmt::format("no free CRTC for output {}", output->name);
            return std::nullopt;
        }
        placed.insert(id);
    }
    for (auto& [crtcId, config] : target) {
        std::sort(config.outputs.begin(), config.outputs.end());
        const RandrCrtc* crtc = snap.crtc(crtcId);
        if (!crtc) {
            why = "a CRTC vanished";
            return std::nullopt;
        }
        if ((crtc->rotations & config.rotation) != config.rotation) {
            why = fmt::format("the CRTC of output {} cannot rotate to {} degrees", snap.output(config.outputs.front())->name,
                              degreesFromRandr(config.rotation));
            return std::nullopt;
        }
    }
    return target;
}

// The new screen size: the bounding box of the new layout, within the server's limits.
std::optional<std::pair<std::int32_t, std::int32_t>> screenSizeFor(const RandrSnapshot& snap,
                                                                   const std::map<std::uint32_t, CrtcConfig>& target,
                                                                   std::string& why) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    for (const auto& [crtcId, config] : target) {
        const RandrMode* mode = snap.mode(config.mode);
        if (!mode) {
            why = "unknown mode";
            return std::nullopt;
        }
        auto [w, h] = extent(*mode, config.rotation);
        // A CRTC that keeps its mode and rotation keeps its size, which a scaling transform
        // set by another client may make differ from the mode's.
        if (const RandrCrtc* now = snap.crtc(crtcId); now && now->mode == config.mode && now->rotation == config.rotation) {
            w = now->width;
            h = now->height;
        }
        width = std::max<std::int32_t>(width, config.x + static_cast<std::int32_t>(w));
        height = std::max<std::int32_t>(height, config.y + static_cast<std::int32_t>(h));
    }
    width = std::max(width, snap.minWidth);
    height = std::max(height, snap.minHeight);
    if ((snap.maxWidth > 0 && width > snap.maxWidth) || (snap.maxHeight > 0 && height > snap.maxHeight)) {
        why = fmt::format("the screen would be {}x{}, larger than the server allows ({}x{})", width, height,
                          snap.maxWidth, snap.maxHeight);
        return std::nullopt;
    }
    return std::pair{width, height};
}

// What the change does to the CRTCs: which go off, which change, and how each was before.
struct CrtcChanges {
    std::map<std::uint32_t, CrtcConfig> before;
    std::vector<std::uint32_t> switchOff;
    std::vector<std::uint32_t> change;
};

CrtcChanges crtcChanges(const RandrSnapshot& snap, const std::map<std::uint32_t, CrtcConfig>& target) {
    CrtcChanges changes;
    for (const auto& crtc : snap.crtcs) changes.before[crtc.id] = configOf(crtc);
    for (const auto& [crtcId, config] : changes.before) {
        auto it = target.find(crtcId);
        if (it == target.end()) {
            if (config.mode != 0) changes.switchOff.push_back(crtcId);
        } else if (!(it->second == config)) {
            changes.change.push_back(crtcId);
        }
    }
    return changes;
}

// Carries the change out with the server grabbed: grows the screen to hold both layouts,
// switches off the CRTCs that go off, sets those that change, shrinks the screen to the new
// layout and sets the primary output. A failure part way puts back what was set before.
// `configTime` comes with the screen as read; should the server's outputs and modes have
// changed since, the first CRTC set is refused and the time is read again (the grab keeps
// other clients out meanwhile). `serials`: those of the first and the last request sent.
bool applyGrabbed(Connection& connection, const RandrSnapshot& snap, std::map<std::uint32_t, CrtcConfig>& target,
                  CrtcChanges& changes, std::pair<std::int32_t, std::int32_t> size, std::uint32_t newPrimary,
                  Time& configTime, std::pair<unsigned long, unsigned long>& serials) {
    auto set = [&](std::uint32_t crtcId, const CrtcConfig& config) {
        Status status = setCrtc(connection, configTime, crtcId, config);
        if (status == RRSetConfigInvalidConfigTime) {
            Resources fresh;
            connection.trap([&] { fresh.res = XRRGetScreenResourcesCurrent(connection.display(), connection.root()); });
            if (!fresh.res) return false;
            configTime = fresh.res->configTimestamp;
            status = setCrtc(connection, configTime, crtcId, config);
        }
        return status == RRSetConfigSuccess;
    };
    const auto [newWidth, newHeight] = size;
    Display* d = connection.display();
    bool ok = true;
    std::vector<std::uint32_t> touched;
    serials.first = NextRequest(d);
    ServerGrab grab(connection);
    const std::int32_t unionWidth = std::max(newWidth, snap.width);
    const std::int32_t unionHeight = std::max(newHeight, snap.height);
    const bool grew = unionWidth != snap.width || unionHeight != snap.height;
    if (grew) ok = setScreenSize(connection, snap, unionWidth, unionHeight);
    for (auto crtcId : changes.switchOff) {
        if (!ok) break;
        touched.push_back(crtcId);
        ok = set(crtcId, CrtcConfig{});
    }
    for (auto crtcId : changes.change) {
        if (!ok) break;
        touched.push_back(crtcId);
        ok = set(crtcId, target[crtcId]);
    }
    if (ok && (newWidth != unionWidth || newHeight != unionHeight)) ok = setScreenSize(connection, snap, newWidth, newHeight);
    if (ok && newPrimary != snap.primary)
        ok = connection.trap([&] { XRRSetOutputPrimary(connection.display(), connection.root(), newPrimary); }) == 0;
    if (!ok) {
        // Put back what was touched: off first, then the old pictures, then the old size.
        setScreenSize(connection, snap, unionWidth, unionHeight);
        for (auto crtcId : touched)
            if (changes.before[crtcId].mode == 0) set(crtcId, CrtcConfig{});
        for (auto crtcId : touched)
            if (changes.before[crtcId].mode != 0) set(crtcId, changes.before[crtcId]);
        if (grew) setScreenSize(connection, snap, snap.width, snap.height);
        if (snap.primary) connection.trap([&] { XRRSetOutputPrimary(connection.display(), connection.root(), snap.primary); });
    }
    // Every request above has been answered, and with it every notice it caused; other
    // clients are held until the grab ends.
    serials.second = NextRequest(d) - 1;
    return ok;
}

// The screen as the change left it.
RandrSnapshot snapshotAfter(const RandrSnapshot& snap, const std::map<std::uint32_t, CrtcConfig>& target,
                            std::pair<std::int32_t, std::int32_t> size, std::uint32_t newPrimary, Time configTime) {
    RandrSnapshot after = snap;
    after.configTimestamp = configTime;
    for (auto& crtc : after.crtcs) {
        auto it = target.find(crtc.id);
        if (it == target.end()) {
            if (crtc.mode == 0) continue;
            // Off, a CRTC keeps the position it had.
            crtc.mode = 0;
            crtc.width = crtc.height = 0;
            crtc.rotation = RR_Rotate_0;
            crtc.outputs.clear();
            continue;
        }
        const CrtcConfig& config = it->second;
        if (crtc.mode != config.mode || crtc.rotation != config.rotation) {
            const auto [w, h] = extent(*snap.mode(config.mode), config.rotation);
            crtc.width = w;
            crtc.height = h;
        }
        crtc.mode = config.mode;
        crtc.x = config.x;
        crtc.y = config.y;
        crtc.rotation = config.rotation;
        crtc.outputs = config.outputs;
    }
    for (auto& output : after.outputs) {
        output.crtc = 0;
        for (const auto& [crtcId, config] : target)
            if (contains(config.outputs, output.id)) output.crtc = crtcId;
    }
    if (size.first != snap.width || size.second != snap.height) {
        const auto [mmW, mmH] = millimetresFor(snap, size.first, size.second);
        after.width = size.first;
        after.height = size.second;
        after.widthMillimeters = mmW;
        after.heightMillimeters = mmH;
    }
    after.primary = newPrimary;
    return after;
}

} // namespace

ApplyResult applyLayout(Connection& connection, const Layout& layout, std::string* why, const RandrSnapshot* current,
                        AppliedLayout* applied) {
    std::string reason;
    auto refuse = [&] {
        if (why) *why = std::move(reason);
        return ApplyResult::refused;
    };
    std::optional<RandrSnapshot> read;
    if (!current) {
        read = readSnapshot(connection, false);
        if (!read) {
            reason = "the server gave no screen resources";
            return refuse();
        }
    }
    const RandrSnapshot& snap = current ? *current : *read;

    const auto wanted = wantedOutputs(snap, layout, reason);
    if (!wanted) return refuse();
    auto target = assignCrtcs(snap, *wanted, reason);
    if (!target) return refuse();
    const auto size = screenSizeFor(snap, *target, reason);
    if (!size) return refuse();

    CrtcChanges changes = crtcChanges(snap, *target);
    const std::uint32_t newPrimary = layout.primary ? *layout.primary : snap.primary;
    const bool resize = size->first != snap.width || size->second != snap.height;
    if (changes.switchOff.empty() && changes.change.empty() && !resize && newPrimary == snap.primary)
        return ApplyResult::unchanged;

    Time configTime = static_cast<Time>(snap.configTimestamp);
    std::pair<unsigned long, unsigned long> serials;
    if (!applyGrabbed(connection, snap, *target, changes, *size, newPrimary, configTime, serials)) {
        if (why) *why = "the server refused the new configuration";
        return ApplyResult::failed;
    }
    if (applied) {
        applied->after = snapshotAfter(snap, *target, *size, newPrimary, configTime);
        applied->firstSerial = serials.first;
        applied->lastSerial = serials.second;
    }
    return ApplyResult::applied;
}

} // namespace vistrel::os::x11
