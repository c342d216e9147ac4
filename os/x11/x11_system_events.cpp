/*
 * Merges two sources, the X screen saver and logind's signal, into one stream of SystemEvent
 * notices. The constructor sets up both, and each source may be absent without stopping the other.
 * Their callbacks feed one shared listener list, to which observe() adds.
 */
#include "os/x11/x11_system_events.hpp"

#include <QDBusConnection>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vistrel::os::x11 {

X11SystemEvents::X11SystemEvents(std::shared_ptr<Connection> connection, BusLink& systemBus)
    : connection_(std::move(connection)), listeners_(std::make_shared<ListenerList<SystemEvent>>()), systemBus_(systemBus) {
    int eventBase = 0;
    int errorBase = 0;
    Display* d = connection_->display();
    if (XScreenSaverQueryExtension(d, &eventBase, &errorBase)) {
        screenSaverEventBase_ = eventBase;
        XScreenSaverSelectInput(d, connection_->root(), ScreenSaverNotifyMask);
        // Xlib buffers requests; unflushed, the selection could stay on this side and no notices
        // would come until something else sent it.
        connection_->flush();
        handlerHandle_ = connection_->addHandler([this](XEvent& event) {
            // The server hands out an extension's event numbers at run time, so the type is
            // compared with the base plus the offset.
            if (event.type != screenSaverEventBase_ + ScreenSaverNotify) return;
            const auto* notify = reinterpret_cast<const XScreenSaverNotifyEvent*>(&event);
            if (notify->state == ScreenSaverOn)
                listeners_->notify(SystemEvent::screensDidSleep);
            else if (notify->state == ScreenSaverOff)
                listeners_->notify(SystemEvent::screensDidWake);
        });
    }
    systemBus_.whenKnown(this, [this](bool connected) {
        if (!connected) return;
        // Stays false if the signal could not be connected; hasSleepNotices() then reports no
        // source.
        logind_ = systemBus_.connection().connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                                  SLOT(prepareForSleep(bool)));
    });
}

X11SystemEvents::~X11SystemEvents() {
    if (screenSaverEventBase_ >= 0) {
        // The selection belongs to the connection, which others may share and keep open, so it is
        // withdrawn here.
        XScreenSaverSelectInput(connection_->display(), connection_->root(), 0);
        connection_->flush();
    }
}

void X11SystemEvents::prepareForSleep(bool start) {
    // logind sends true just before the machine sleeps and false after it has woken.
    listeners_->notify(start ? SystemEvent::willSleep : SystemEvent::didWake);
}

Subscription X11SystemEvents::observe(std::function<void(SystemEvent)> listener) {
    // While the system bus is still being looked for, sleep notices may yet come.
    const bool sleepNoticesMayCome = hasSleepNotices() || systemBus_.state() == BusLink::State::waiting;
    // A listener taken while the bus is still waiting may hear nothing, if no bus turns up.
    if (!sleepNoticesMayCome && !hasScreenNotices()) return {};
    return subscribe(listeners_, std::move(listener));
}

} // namespace vistrel::os::x11
