/*
 * Turns activity on the X connection into dispatch calls on the Qt event loop. Socket input pumps
 * at once, while events already in the client's queue go through a zero timer, so that handlers do
 * not run in the middle of the round trip that queued them. scheduled_ marks that such a timer is
 * outstanding.
 */
#include "os/x11/event_pump.hpp"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace vistrel::os::x11 {

EventPump::EventPump(std::shared_ptr<Connection> connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    notifier_ = new QSocketNotifier(connection_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { pump(); });
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!scheduled_ && connection_->hasPendingEvents()) schedule();
        });
    }
    connection_->setQueuedEventsHook([this] {
        if (!scheduled_) schedule();
    });
    // Events queued before the loop ran.
    schedule();
}

// The connection may outlive the pump, and the hook captures this.
EventPump::~EventPump() { connection_->setQueuedEventsHook({}); }

void EventPump::schedule() {
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so events queued while pumping can ask for another run.
        scheduled_ = false;
        pump();
    });
}

void EventPump::pump() {
    connection_->flush();
    connection_->dispatch();
}

} // namespace vistrel::os::x11
