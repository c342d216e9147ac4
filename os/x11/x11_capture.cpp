#include "os/x11/x11_capture.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/pictures/frame_ops.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr_screen.hpp"

namespace vistrel::os::x11 {

namespace {

std::optional<std::string> textProperty(Display* d, Window w, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (format != 8) return std::nullopt;
    return text;
}

std::vector<unsigned long> listProperty(Display* d, Window w, Atom property, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(d, w, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data) != Success ||
        !data)
        return values;
    if (format == 32) {
        const auto* v = reinterpret_cast<unsigned long*>(data);
        values.assign(v, v + count);
    }
    XFree(data);
    return values;
}

// The class part of the window's WM_CLASS ("" without one); nothing when it has no WM_CLASS.
std::optional<std::string> windowClass(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return std::nullopt;
    std::string appClass = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return appClass;
}

// Whether the window's _NET_WM_PID is this process.
bool isOwnWindow(Display* d, Window w, Atom pidAtom) {
    const auto pid = listProperty(d, w, pidAtom, XA_CARDINAL);
    return !pid.empty() && pid.front() == static_cast<unsigned long>(getpid());
}

// Copies a 32-bit-per-pixel X image (depth 24 or 32, 0x00RRGGBB) into a frame.
void fromXImage(const XImage* image, Image& frame) {
    frame.width = image->width;
    frame.height = image->height;
    frame.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
        std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * image->width;
        for (int x = 0; x < image->width; ++x) out[x] = row[x] | 0xFF000000u;
    }
}

// The capture thread's connection and shared-memory image.
class ShmGrabber {
public:
    ~ShmGrabber() { release(); }

    // A connection of the capture's own, opened as the backend's are: its protocol errors
    // (a window that went away) are swallowed, and the next read's own checks answer them.
    bool open(const std::string& displayName) {
        connection_ = Connection::open(displayName.c_str());
        if (!connection_) return false;
        display_ = connection_->display();
        int major = 0, minor = 0;
        Bool pixmaps = False;
        shm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps);
        return true;
    }

    Display* display() const { return display_; }

    // The w × h area at (x, y) of `drawable`, as rows to read until the next grab: the
    // shared-memory image itself (nothing copied), or `fallback` filled from a plain
    // get-image when there is no shared memory. False on any failure.
    bool grab(Drawable drawable, int x, int y, int w, int h, Image& fallback, PixelRows& rows) {
        if (w <= 0 || h <= 0) return false;
        if (shm_) {
            if (!image_ || image_->width != w || image_->height != h) {
                releaseImage();
                if (!makeImage(w, h)) shm_ = false;
            }
            if (shm_) {
                if (!XShmGetImage(display_, drawable, image_, x, y, AllPlanes)) return false;
                rows = {reinterpret_cast<const std::uint32_t*>(image_->data), image_->width, image_->height,
                        static_cast<std::size_t>(image_->bytes_per_line) / 4};
                return true;
            }
        }
        XImage* plain = XGetImage(display_, drawable, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (!plain) return false;
        const bool usable = plain->bits_per_pixel == 32;
        if (usable) {
            fromXImage(plain, fallback);
            rows = {fallback.pixels.data(), fallback.width, fallback.height, static_cast<std::size_t>(fallback.width)};
        }
        XDestroyImage(plain);
        return usable;
    }

private:
    bool makeImage(int w, int h) {
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                                 ZPixmap, nullptr, &info_, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (!image_ || image_->bits_per_pixel != 32) {
            releaseImage();
            return false;
        }
        info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            releaseImage();
            return false;
        }
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        // Marked for removal at once: the segment goes when both sides detach, also when
        // this process ends without cleaning up.
        const bool attached = info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &info_);
        XSync(display_, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (info_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info_.shmaddr);
            info_.shmaddr = nullptr;
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        attached_ = true;
        return true;
    }

    void releaseImage() {
        if (!image_) return;
        if (attached_) {
            XShmDetach(display_, &info_);
            XSync(display_, False);
            shmdt(info_.shmaddr);
            attached_ = false;
        }
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

    void release() {
        if (!display_) return;
        releaseImage();
        display_ = nullptr;
        connection_.reset();
    }

    std::shared_ptr<Connection> connection_;
    Display* display_ = nullptr;
    bool shm_ = false;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// The XFixes pointer image, premultiplied as XFixes gives it, and where its top-left sits.
bool cursorImage(Display* d, Image& cursor, Point& topLeft) {
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d, &event, &error)) return false;
    XFixesCursorImage* c = XFixesGetCursorImage(d);
    if (!c) return false;
    cursor.width = c->width;
    cursor.height = c->height;
    cursor.pixels.resize(static_cast<std::size_t>(c->width) * c->height);
    // The pixels are longs holding 32-bit ARGB values.
    for (std::size_t i = 0; i < cursor.pixels.size(); ++i) cursor.pixels[i] = static_cast<std::uint32_t>(c->pixels[i]);
    topLeft = {static_cast<double>(c->x - c->xhot), static_cast<double>(c->y - c->yhot)};
    XFree(c);
    return true;
}

// The root-window rectangle an output shows now, read on `d`; nothing when it shows none
// (disconnected, switched off).
std::optional<Rect> outputArea(Display* d, RROutput output) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (!res) return std::nullopt;
    std::optional<Rect> area;
    if (XRROutputInfo* info = XRRGetOutputInfo(d, res, output)) {
        if (info->connection == RR_Connected && info->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, info->crtc)) {
                if (crtc->mode && crtc->width > 0 && crtc->height > 0)
                    area = Rect{double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(res);
    return area;
}

// A display follows its output: the rectangle is read again after every RandR notice on the
// capture's connection (the display moved, changed its mode, the screen grew or shrank), and
// when a grab fails before the notice is in. The stream ends only when the output shows no
// picture any more.
class DisplayStream final : public CaptureStream {
public:
    DisplayStream(std::unique_ptr<ShmGrabber> grabber, RROutput output, Rect rootArea, CaptureRequest request)
        : grabber_(std::move(grabber)), output_(output), area_(rootArea), request_(request) {
        Display* d = grabber_->display();
        int error = 0;
        if (XRRQueryExtension(d, &randrEvent_, &error)) {
            XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
            XSync(d, False);
            // What changed between the rectangle given and the selection is read now.
            stale_ = true;
        }
    }

    bool read(Image& frame) override {
        Display* d = grabber_->display();
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (randrEvent_ >= 0 && (e.type == randrEvent_ + RRScreenChangeNotify || e.type == randrEvent_ + RRNotify)) {
                XRRUpdateConfiguration(&e);
                stale_ = true;
            }
        }
        if (stale_ && !follow()) return false;
        PixelRows rows;
        if (!grab(rows)) {
            // The screen may have changed before its notice came: once more where the
            // output is now.
            if (!follow() || !grab(rows)) return false;
        }
        // Scaled straight from the server's image; our picture windows (with their edges
        // rounded outward) and the pointer are drawn into the scaled frame.
        scaleInto(rows, frame, static_cast<int>(request_.size.width), static_cast<int>(request_.size.height));
        const Size source{area_.width, area_.height};
        if (request_.cursor) {
            Image cursor;
            Point at;
            if (cursorImage(d, cursor, at)) drawCursor(frame, source, cursor, {at.x - area_.x, at.y - area_.y});
        }
        blackenAreas(frame, source, excluded());
        return true;
    }

private:
    bool grab(PixelRows& rows) {
        return grabber_->grab(DefaultRootWindow(grabber_->display()), static_cast<int>(area_.x), static_cast<int>(area_.y),
                              static_cast<int>(area_.width), static_cast<int>(area_.height), fallback_, rows);
    }

    // Reads the output's rectangle again; false when it shows nothing now.
    bool follow() {
        stale_ = false;
        const auto area = outputArea(grabber_->display(), output_);
        if (!area) return false;
        area_ = *area;
        return true;
    }

    std::unique_ptr<ShmGrabber> grabber_;
    RROutput output_;
    Rect area_;
    CaptureRequest request_;
    int randrEvent_ = -1;
    bool stale_ = false;
    Image fallback_; // without shared memory
};

class WindowStream final : public CaptureStream {
public:
    WindowStream(std::unique_ptr<ShmGrabber> grabber, Window window, CaptureRequest request)
        : grabber_(std::move(grabber)), window_(window), request_(request) {
        XCompositeRedirectWindow(grabber_->display(), window_, CompositeRedirectAutomatic);
        XSelectInput(grabber_->display(), window_, StructureNotifyMask);
    }

    ~WindowStream() override {
        Display* d = grabber_->display();
        if (pixmap_) XFreePixmap(d, pixmap_);
        if (!gone_) XCompositeUnredirectWindow(d, window_, CompositeRedirectAutomatic);
        XSync(d, False);
    }

    // Only a destroyed window is gone. An unmapped one (minimised, or hidden by its program)
    // gives no frames until it is mapped again; its pixmap is named anew then.
    bool read(Image& frame) override {
        Display* d = grabber_->display();
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == window_) gone_ = true;
            if ((e.type == UnmapNotify && e.xunmap.window == window_) || (e.type == MapNotify && e.xmap.window == window_) ||
                (e.type == ConfigureNotify && e.xconfigure.window == window_))
                stalePixmap_ = true;
        }
        if (gone_) return false;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, window_, &attributes)) return false;
        frame = Image();
        if (attributes.map_state != IsViewable) return true;
        setSourceSize(Size{double(attributes.width), double(attributes.height)});
        // A resize whose notice is not read yet shows in the attributes: the pixmap named
        // before it has the old size.
        const Size size{double(attributes.width), double(attributes.height)};
        if (!pixmap_ || stalePixmap_ || size != pixmapSize_) {
            if (pixmap_) XFreePixmap(d, pixmap_);
            pixmap_ = XCompositeNameWindowPixmap(d, window_);
            pixmapSize_ = size;
            stalePixmap_ = false;
        }
        PixelRows rows;
        if (!grabber_->grab(pixmap_, 0, 0, attributes.width, attributes.height, fallback_, rows)) {
            // Unmapped or resized between the look and the grab: nothing this time, the
            // pixmap named anew next time. Only a window that fails again and again is over.
            stalePixmap_ = true;
            return XGetWindowAttributes(d, window_, &attributes) && ++failedGrabs_ < kFailedGrabsAllowed;
        }
        failedGrabs_ = 0;
        const Size out = frameSize(request_.size);
        scaleInto(rows, frame, static_cast<int>(out.width), static_cast<int>(out.height));
        return true;
    }

private:
    std::unique_ptr<ShmGrabber> grabber_;
    Window window_;
    CaptureRequest request_;
    static constexpr int kFailedGrabsAllowed = 30;
    Pixmap pixmap_ = 0;
    Size pixmapSize_;
    int failedGrabs_ = 0;
    bool stalePixmap_ = true;
    bool gone_ = false;
    Image fallback_; // without shared memory
};

} // namespace

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}

std::optional<Size> X11ScreenCapture::displayPixels(std::uint32_t display) {
    auto facts = screen_->facts(display);
    if (!facts || facts->bounds.isEmpty()) return std::nullopt;
    return facts->bounds.size(); // on X11 points are pixels
}

namespace {

// The DRI2 protocol's Connect request and reply (minor opcode 1, driver type DRI).
struct Dri2ConnectRequest {
    CARD8 reqType;
    CARD8 dri2ReqType;
    CARD16 length;
    CARD32 window;
    CARD32 driverType;
};
struct Dri2ConnectReply {
    BYTE type;
    BYTE pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 driverNameLength;
    CARD32 deviceNameLength;
    CARD32 pad2, pad3, pad4, pad5;
};
static_assert(sizeof(Dri2ConnectRequest) == 12 && sizeof(Dri2ConnectReply) == 32);

// Whether DRI2 names a driver for the screen of `root` (an Xorg without a GPU, such as the
// dummy driver, offers the extension but no driver).
// (`dpy` is the name Xlib's request macros expect.)
bool dri2Driver(Display* dpy, int opcode, Window root) {
    LockDisplay(dpy);
    auto* request = static_cast<Dri2ConnectRequest*>(_XGetRequest(dpy, 1, sizeof(Dri2ConnectRequest)));
    request->reqType = static_cast<CARD8>(opcode);
    request->dri2ReqType = 1;
    request->window = static_cast<CARD32>(root);
    request->driverType = 0;
    Dri2ConnectReply reply{};
    const bool answered = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse) != 0;
    if (answered) _XEatDataWords(dpy, reply.length);
    UnlockDisplay(dpy);
    SyncHandle();
    return answered && reply.driverNameLength > 0;
}

} // namespace

std::optional<bool> X11ScreenCapture::offersGpu() {
    if (!offersGpu_) {
        Display* d = screen_->connection().display();
        int opcode = 0, event = 0, error = 0;
        // DRI3 and NVIDIA's GLX come only with a GPU's driver; DRI2 must name one.
        bool found = XQueryExtension(d, "DRI3", &opcode, &event, &error) || XQueryExtension(d, "NV-GLX", &opcode, &event, &error);
        if (!found && XQueryExtension(d, "DRI2", &opcode, &event, &error))
            found = dri2Driver(d, opcode, screen_->connection().root());
        offersGpu_ = found;
    }
    return offersGpu_;
}

std::optional<std::vector<CaptureWindow>> X11ScreenCapture::windows() {
    Display* d = screen_->connection().display();
    const Window root = screen_->connection().root();
    const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const Point shift = screen_->mainRootOrigin();

    std::vector<unsigned long> ids = listProperty(d, root, stacking, XA_WINDOW);
    std::vector<CaptureWindow> result;
    std::vector<CaptureWindow> collected;
    screen_->connection().trap([&] {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) { // the property lists bottom to top
            const Window w = static_cast<Window>(*it);
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
            CaptureWindow info;
            info.id = w;
            if (auto appClass = windowClass(d, w)) info.appClass = std::move(*appClass);
            auto title = textProperty(d, w, netName, utf8);
            if (!title) title = textProperty(d, w, XA_WM_NAME, AnyPropertyType);
            info.title = title.value_or("");
            int rx = 0, ry = 0;
            Window child = 0;
            XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
            info.frame = {rx - shift.x, ry - shift.y, static_cast<double>(a.width), static_cast<double>(a.height)};
            const auto types = listProperty(d, w, windowType, XA_ATOM);
            info.layer = types.empty() || types.front() == normal || types.front() == dialog ? 0 : 1;
            info.ours = isOwnWindow(d, w, pidAtom);
            collected.push_back(std::move(info));
        }
    });
    result = std::move(collected);
    return result;
}

std::unique_ptr<CaptureStream> X11ScreenCapture::open(const CaptureRequest& request) {
    auto grabber = std::make_unique<ShmGrabber>();
    const char* name = DisplayString(screen_->connection().display());
    if (!grabber->open(name ? name : "")) return nullptr;
    if (request.kind == CaptureRequest::Kind::display) {
        auto facts = screen_->facts(request.display);
        if (!facts || facts->bounds.isEmpty()) return nullptr;
        const Point shift = screen_->mainRootOrigin();
        const Rect root{facts->bounds.x + shift.x, facts->bounds.y + shift.y, facts->bounds.width, facts->bounds.height};
        return std::make_unique<DisplayStream>(std::move(grabber), static_cast<RROutput>(request.display), root, request);
    }
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(grabber->display(), &event, &error)) return nullptr;
    int major = 0, minor = 2;
    XCompositeQueryVersion(grabber->display(), &major, &minor);
    if (major == 0 && minor < 2) return nullptr; // naming pixmaps needs 0.2
    XWindowAttributes a{};
    if (!XGetWindowAttributes(grabber->display(), static_cast<Window>(request.window), &a)) return nullptr;
    return std::make_unique<WindowStream>(std::move(grabber), static_cast<Window>(request.window), request);
}

X11RunningApplications::X11RunningApplications(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}

std::vector<RunningApplication> X11RunningApplications::withWindows() {
    Display* d = screen_->connection().display();
    const Window root = screen_->connection().root();
    const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
    const Atom windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom skipTaskbar = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);

    const std::vector<unsigned long> ids = listProperty(d, root, clients, XA_WINDOW);
    std::vector<std::string> classes;
    screen_->connection().trap([&] {
        for (unsigned long id : ids) {
            const Window w = static_cast<Window>(id);
            const auto types = listProperty(d, w, windowType, XA_ATOM);
            if (!types.empty() && types.front() != normal) continue; // docks, panels, desktop, menus
            const auto states = listProperty(d, w, state, XA_ATOM);
            if (std::find(states.begin(), states.end(), skipTaskbar) != states.end()) continue;
            if (isOwnWindow(d, w, pidAtom)) continue;
            auto appClass = windowClass(d, w);
            if (!appClass || appClass->empty() ||
                std::find(classes.begin(), classes.end(), *appClass) != classes.end())
                continue;
            classes.push_back(std::move(*appClass));
        }
    });
    std::vector<RunningApplication> result;
    auto names = desktopFileNames(classes, applicationFolders());
    for (std::size_t i = 0; i < classes.size(); ++i) result.push_back({std::move(classes[i]), std::move(names[i])});
    return result;
}

} // namespace vistrel::os::x11
