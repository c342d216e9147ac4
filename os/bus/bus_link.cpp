#include "os/bus/bus_link.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include "core/common/log.hpp"
#include "os/bus/bus_address.hpp"

namespace vistrel::os {

// What the link's thread shares with the link: the link itself, until it is gone.
struct BusLink::Shared {
    std::mutex mutex;
    BusLink* owner = nullptr;
    bool closing = false; // the application object is gone: no connection is made any more
};

namespace {
std::atomic<int> connecting{0};
} // namespace

bool BusLink::anyStillConnecting() { return connecting.load(std::memory_order_acquire) > 0; }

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
    // Once the application object goes, nothing is posted to the link any more and no
    // connection is begun: the program is ending.
    if (auto* application = QCoreApplication::instance()) {
        QObject::connect(application, &QObject::destroyed, [shared = shared_] {
            std::lock_guard lock(shared->mutex);
            shared->owner = nullptr;
            shared->closing = true;
        });
    }
    // The thread is never waited for: at worst it is still in the bus library's own
    // connection when the program ends (that library gives up on a bus that accepted the
    // handshake but then says nothing after its own time limit); anyStillConnecting() says so.
    connecting.fetch_add(1, std::memory_order_acq_rel);
    std::thread([shared = shared_, address = *address_, connect = connect_, limit = answerLimit_] {
        struct Done {
            ~Done() { connecting.fetch_sub(1, std::memory_order_acq_rel); }
        } done;
        QDBusConnection connection{QString()};
        const bool answers = bus::probe(address, limit) != bus::Probe::silent;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closing) return;
        }
        if (answers) connection = connect();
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
