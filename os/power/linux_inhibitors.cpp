/*
 * Keeps the displays awake through D-Bus inhibitors, each represented by a KeepAwake object whose
 * destruction ends the inhibition. DesktopPower asks its inner power, then each maker, for a hold
 * and bundles those it gets. Both bus makers go through whenThere(), which by the link's state
 * gives nothing, makes the call at once, or returns a LateHold that makes it when the link
 * settles. The calls block their thread, up to kCallTimeoutMs each. The makers capture the links
 * by reference, so the links must outlive them and any waiting hold.
 */
#include "os/power/linux_inhibitors.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>

#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"

namespace vistrel::os::power {
namespace {

// A bus that does not answer must not hold up the program: short calls only.
constexpr int kCallTimeoutMs = 2000;

class LogindHold final : public KeepAwake {
public:
    // Takes ownership of fd, which must be open and closed by nobody else.
    explicit LogindHold(int fd) : fd_(fd) {}
    // Closing the descriptor ends the inhibitor.
    ~LogindHold() override { ::close(fd_); }

private:
    int fd_;
};

class ScreenSaverHold final : public KeepAwake {
public:
    // Keeps its own handle on the connection, so that the cookie goes back over the one that
    // obtained it.
    ScreenSaverHold(QDBusConnection bus, std::uint32_t cookie) : bus_(std::move(bus)), cookie_(cookie) {}
    ~ScreenSaverHold() override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << cookie_;
        // The session also ends the inhibitor when this connection closes.
        bus_.call(call, QDBus::Block, kCallTimeoutMs);
    }

private:
    QDBusConnection bus_;
    std::uint32_t cookie_;
};

// A hold taken once its bus is known to be there; nothing is held before, nor on a bus that
// turns out not to be there.
class LateHold final : public KeepAwake {
public:
    // The callback captures this, so the object must stay at one address; the QObject member rules
    // out copying and moving it. If the bus proves absent or make returns nullptr, hold_ stays
    // empty and the LateHold lives on holding nothing.
    LateHold(BusLink& bus, InhibitorMaker make, std::string reason) {
        bus.whenKnown(&context_, [this, make = std::move(make), reason = std::move(reason)](bool connected) {
            if (connected) hold_ = make(reason);
        });
    }

private:
    QObject context_; // ends the wait with the hold
    std::unique_ptr<KeepAwake> hold_;
};

// Takes `make`'s hold now when the bus is there, later when it is still being looked for.
std::unique_ptr<KeepAwake> whenThere(BusLink& bus, const std::string& reason, InhibitorMaker make) {
    // Qt's D-Bus needs an application object, so without one no hold is tried.
    if (!QCoreApplication::instance()) return nullptr;
    switch (bus.state()) {
    case BusLink::State::absent: return nullptr;
    case BusLink::State::waiting: return std::make_unique<LateHold>(bus, std::move(make), reason);
    case BusLink::State::connected: return make(reason);
    }
    return nullptr;
}

// Has no release code of its own: destroying the vector destroys each hold, and each ends its own
// inhibitor.
class Holds final : public KeepAwake {
public:
    explicit Holds(std::vector<std::unique_ptr<KeepAwake>> holds) : holds_(std::move(holds)) {}

private:
    std::vector<std::unique_ptr<KeepAwake>> holds_;
};

} // namespace

std::unique_ptr<KeepAwake> logindIdleInhibitor(BusLink& systemBus, const std::string& reason) {
    return whenThere(systemBus, reason, [&systemBus](const std::string& why) -> std::unique_ptr<KeepAwake> {
        QDBusConnection bus = systemBus.connection();
        if (!bus.isConnected()) return nullptr;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << QStringLiteral("Vistrel") << QString::fromStdString(why) << QStringLiteral("block");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        // Errors and timeouts also come back as a message, of another type, so the type is checked
        // before the arguments are read.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
        const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
        if (!fd.isValid()) return nullptr;
        // The reply's descriptor closes with the message; keep a copy of our own.
        const int own = ::dup(fd.fileDescriptor());
        // dup() can fail, for instance at the descriptor limit; the reply's descriptor then closes
        // on return and the inhibitor ends with it.
        if (own < 0) return nullptr;
        return std::make_unique<LogindHold>(own);
    });
}

std::unique_ptr<KeepAwake> screenSaverInhibitor(BusLink& sessionBus, const std::string& reason) {
    return whenThere(sessionBus, reason, [&sessionBus](const std::string& why) -> std::unique_ptr<KeepAwake> {
        QDBusConnection bus = sessionBus.connection();
        if (!bus.isConnected()) return nullptr;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << QStringLiteral("Vistrel") << QString::fromStdString(why);
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
        // toUInt() gives 0 for a value it cannot convert; ok tells that apart from a cookie that
        // really is 0.
        bool ok = false;
        const std::uint32_t cookie = reply.arguments().first().toUInt(&ok);
        if (!ok) return nullptr;
        return std::make_unique<ScreenSaverHold>(bus, cookie);
    });
}

DesktopPower::DesktopPower(std::shared_ptr<Power> inner, std::vector<InhibitorMaker> makers)
    : inner_(std::move(inner)), makers_(std::move(makers)) {}

std::optional<BatteryState> DesktopPower::battery() { return inner_ ? inner_->battery() : std::nullopt; }

std::unique_ptr<KeepAwake> DesktopPower::keepDisplaysAwake(const std::string& reason) {
    std::vector<std::unique_ptr<KeepAwake>> holds;
    if (inner_) {
        if (auto hold = inner_->keepDisplaysAwake(reason)) holds.push_back(std::move(hold));
    }
    for (const auto& make : makers_) {
        // Calling an empty std::function throws, so an empty maker is skipped like one that
        // refuses.
        if (auto hold = make ? make(reason) : nullptr) holds.push_back(std::move(hold));
    }
    // A waiting LateHold counts as a hold, so a non-null result does not mean that an inhibitor is
    // in force yet. With no inner power, a logind that answers and a session bus still waiting,
    // holds has two entries: a LogindHold and a LateHold.
    if (holds.empty()) return nullptr;
    log::debug("displays kept awake by %d inhibitors", static_cast<int>(holds.size()));
    return std::make_unique<Holds>(std::move(holds));
}

std::shared_ptr<Power> withDesktopInhibitors(std::shared_ptr<Power> inner, BusLink& systemBus, BusLink& sessionBus) {
    return std::make_shared<DesktopPower>(
        std::move(inner),
        std::vector<InhibitorMaker>{
            [&systemBus](const std::string& reason) { return logindIdleInhibitor(systemBus, reason); },
            [&sessionBus](const std::string& reason) { return screenSaverInhibitor(sessionBus, reason); }});
}

} // namespace vistrel::os::power
