/*
 * Opens an X display, keeps protocol errors on it from ending the process, and hands its events to
 * registered handlers. A process-wide error handler sorts errors by display: those of listed
 * displays are kept for the innermost trap or dropped, others go on to the handler found earlier.
 * A round trip can move events from the socket into Xlib's queue, so trap() and sync() end by
 * calling the hook when events wait there. dispatch() drains the queue and then runs the batch
 * handlers.
 */
#include "os/x11/connection.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vistrel::os::x11 {
namespace {

// Xlib's error handler is process-wide. Ours catches the errors of our own connections
// (recorded while a trap is armed, ignored otherwise: never a reason to end the process)
// and hands every other connection's errors to the handler that was there before.
thread_local int trappedError = 0;
// A depth, not a flag, because work run inside a trap may itself call trap().
thread_local int trapDepth = 0;
std::mutex handlerMutex;
XErrorHandler previousHandler = nullptr;
std::vector<Display*> ownDisplays;

bool isOwn(Display* display) {
    std::lock_guard lock(handlerMutex);
    return std::find(ownDisplays.begin(), ownDisplays.end(), display) != ownDisplays.end();
}

int trapHandler(Display* display, XErrorEvent* event) {
    if (isOwn(display)) {
        if (trapDepth > 0 && trappedError == 0) trappedError = event->error_code;
        return 0;
    }
    // Copied under the lock but called after its release, so the other handler does not run while
    // our mutex is held. The check against trapHandler rules out endless recursion.
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(handlerMutex);
        previous = previousHandler;
    }
    return previous && previous != trapHandler ? previous(display, event) : 0;
}

// Another part of the process (a toolkit opening its own Xlib display) may install its
// handler after ours: each trap puts ours back first.
void ensureHandler() {
    XErrorHandler before = XSetErrorHandler(trapHandler);
    if (before != trapHandler) {
        std::lock_guard lock(handlerMutex);
        previousHandler = before;
    }
}

} // namespace

std::shared_ptr<Connection> Connection::open(const char* displayName) {
    ensureHandler();
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    {
        std::lock_guard lock(handlerMutex);
        // Listed before the RandR queries, so that errors they raise count as ours.
        ownDisplays.push_back(display);
    }
    std::shared_ptr<Connection> c(new Connection);
    c->display_ = display;
    c->root_ = static_cast<std::uint32_t>(DefaultRootWindow(display));
    c->name_ = DisplayString(display);
    int errorBase = 0;
    // Version 1.1 is turned away; 1.2 and 2.0 pass.
    if (!XRRQueryExtension(display, &c->randrEventBase_, &errorBase) ||
        !XRRQueryVersion(display, &c->randrMajor_, &c->randrMinor_) ||
        c->randrMajor_ < 1 || (c->randrMajor_ == 1 && c->randrMinor_ < 2)) {
        return nullptr; // the destructor closes the display
    }
    return c;
}

Connection::~Connection() {
    if (!display_) return;
    // Closed before the lock is taken: closing can still bring in errors, and the handler locks
    // the same mutex to look the display up in the list.
    XCloseDisplay(display_);
    std::lock_guard lock(handlerMutex);
    ownDisplays.erase(std::remove(ownDisplays.begin(), ownDisplays.end(), display_), ownDisplays.end());
}

int Connection::fd() const { return ConnectionNumber(display_); }

int Connection::trap(const std::function<void()>& work, Wait wait) {
    ensureHandler();
    // The outer trap's error is set aside and put back, so a nested trap reports only its own and
    // leaves the outer result alone.
    const int savedError = trappedError;
    trappedError = 0;
    ++trapDepth;
    work();
    if (wait == Wait::sync) XSync(display_, False);
    --trapDepth;
    const int result = trappedError;
    trappedError = savedError;
    noteQueued();
    return result;
}

std::shared_ptr<void> Connection::addHandler(Handler handler) {
    const std::uint64_t id = nextHandler_++;
    handlers_.push_back({id, std::move(handler)});
    return removalHandle(&Connection::handlers_, id);
}

std::shared_ptr<void> Connection::addBatchHandler(std::function<void()> handler) {
    const std::uint64_t id = nextHandler_++;
    batchHandlers_.push_back({id, std::move(handler)});
    return removalHandle(&Connection::batchHandlers_, id);
}

template <typename Entry>
std::shared_ptr<void> Connection::removalHandle(std::vector<Entry> Connection::*entries, std::uint64_t id) {
    // The handle holds the connection weakly: a handle may outlive the connection.
    std::weak_ptr<Connection> weak = weak_from_this();
    // A shared_ptr made from nullptr still runs its deleter, which does the removal. The handle
    // therefore tests as null even while its handler is registered, and dropping it at once
    // removes the handler.
    return std::shared_ptr<void>(nullptr, [weak, entries, id](void*) {
        auto self = weak.lock();
        if (!self) return;
        auto& list = (*self).*entries;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id == id) {
                list.erase(it);
                break;
            }
        }
    });
}

int Connection::queuedEvents() {
    const int queued = XEventsQueued(display_, QueuedAfterReading);
    if (queued > 0) noteQueued();
    return queued;
}

int Connection::queuedAlready() { return XEventsQueued(display_, QueuedAlready); }

void Connection::noteQueued() {
    if (queuedHook_ && XEventsQueued(display_, QueuedAlready) > 0) queuedHook_();
}

void Connection::dispatch() {
    bool any = false;
    while (XPending(display_) > 0) {
        any = true;
        XEvent event;
        XNextEvent(display_, &event);
        // Generic events carry their data separately; it is fetched before the handlers run and
        // freed after them, so a handler must copy what it wants to keep.
        if (event.type == GenericEvent) XGetEventData(display_, &event.xcookie);
        // Copy the ids first: a handler may add or remove handlers.
        std::vector<std::uint64_t> ids;
        ids.reserve(handlers_.size());
        for (const auto& slot : handlers_) ids.push_back(slot.id);
        for (auto id : ids) {
            for (auto& slot : handlers_) {
                if (slot.id == id) {
                    // Called through a copy, because a handler that removes itself or adds another
                    // may move or destroy its slot. The id lookup skips handlers removed by an
                    // earlier one; those added now see only later events.
                    auto handler = slot.handler;
                    handler(event);
                    break;
                }
            }
        }
        if (event.type == GenericEvent) XFreeEventData(display_, &event.xcookie);
    }
    if (!any) return;
    std::vector<std::uint64_t> ids;
    for (const auto& slot : batchHandlers_) ids.push_back(slot.id);
    for (auto id : ids) {
        for (auto& slot : batchHandlers_) {
            if (slot.id == id) {
                auto handler = slot.handler;
                handler();
                break;
            }
        }
    }
}

void Connection::flush() { XFlush(display_); }

void Connection::sync() {
    XSync(display_, False);
    noteQueued();
}

} // namespace vistrel::os::x11
