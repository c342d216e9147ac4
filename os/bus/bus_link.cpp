#include "os/bus/bus_link.hpp"

#include <mutex>
#include <thread>

#include "core/common/log.hpp"
#include "os/bus/bus_address.hpp"

namespace vistrel::os {

// What the link's thread shares with the link: the link itself, until it is gone.
struct BusLink::Shared {
    std::mutex mutex;
    BusLink* owner = nullptr;
};

BusLink::BusLink(std::optional<std::string> address, Connect connect, std::chrono::milliseconds answerLimit)
    : address_(std::move(address)), connect_(std::move(connect)), answerLimit_(answerLimit) {}

BusLink::~BusLink() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
}

void BusLink::start() {
    if (started_) return;
    started_ = true;
    if (!address_ || !connect_) {
        settle(false, QDBusConnection(QString()));
        return;
    }
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    // The thread is never waited for: at worst it is still in the bus library's own
    // connection when the program ends (that library gives up on a bus that accepted the
    // handshake but then says nothing after its own time limit).
    std::thread([shared = shared_, address = *address_, connect = connect_, limit = answerLimit_] {
        QDBusConnection connection{QString()};
        if (bus::probe(address, limit) != bus::Probe::silent) connection = connect();
        const bool connected = connection.isConnected();
        std::lock_guard lock(shared->mutex);
        if (!shared->owner) return;
        BusLink* owner = shared->owner;
        // A posted call is dropped with its receiver, should the link go before it runs.
        QMetaObject::invokeMethod(
            owner, [owner, connected, connection] { owner->settle(connected, connection); }, Qt::QueuedConnection);
    }).detach();
}

void BusLink::settle(bool connected, const QDBusConnection& connection) {
    if (state() != State::waiting) return;
    if (connected) connection_ = connection;
    state_.store(connected ? State::connected : State::absent, std::memory_order_release);
    log::debug("D-Bus at %s: %s", address_.value_or(std::string("no address")),
               std::string(connected ? "connected" : "not there"));
    emit known(connected);
}

QDBusConnection BusLink::connection() const {
    if (!isConnected()) return QDBusConnection(QString());
    return connection_;
}

void BusLink::whenKnown(QObject* context, std::function<void(bool connected)> then) {
    if (!then) return;
    if (state() != State::waiting) {
        then(isConnected());
        return;
    }
    connect(this, &BusLink::known, context ? context : this, [then = std::move(then)](bool connected) { then(connected); },
            Qt::SingleShotConnection);
}

BusLink& BusLink::session() {
    static BusLink* const link = [] {
        auto* made = new BusLink(bus::sessionAddress(bus::processEnvironment()), [] { return QDBusConnection::sessionBus(); });
        made->start();
        return made;
    }();
    return *link;
}

BusLink& BusLink::system() {
    static BusLink* const link = [] {
        auto* made = new BusLink(bus::systemAddress(bus::processEnvironment()), [] { return QDBusConnection::systemBus(); });
        made->start();
        return made;
    }();
    return *link;
}

} // namespace vistrel::os
