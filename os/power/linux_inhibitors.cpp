#include "os/power/linux_inhibitors.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>

#include "core/common/log.hpp"

namespace vistrel::os::power {
namespace {

// A bus that does not answer must not hold up the program: short calls only.
constexpr int kCallTimeoutMs = 2000;

class LogindHold final : public KeepAwake {
public:
    explicit LogindHold(int fd) : fd_(fd) {}
    // Closing the descriptor ends the inhibitor.
    ~LogindHold() override { ::close(fd_); }

private:
    int fd_;
};

class ScreenSaverHold final : public KeepAwake {
public:
    explicit ScreenSaverHold(std::uint32_t cookie) : cookie_(cookie) {}
    ~ScreenSaverHold() override {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << cookie_;
        // The session also ends the inhibitor when this connection closes.
        QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    }

private:
    std::uint32_t cookie_;
};

class Holds final : public KeepAwake {
public:
    explicit Holds(std::vector<std::unique_ptr<KeepAwake>> holds) : holds_(std::move(holds)) {}

private:
    std::vector<std::unique_ptr<KeepAwake>> holds_;
};

} // namespace

std::unique_ptr<KeepAwake> logindIdleInhibitor(const std::string& reason) {
    if (!QCoreApplication::instance()) return nullptr;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Vistrel") << QString::fromStdString(reason) << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!fd.isValid()) return nullptr;
    // The reply's descriptor closes with the message; keep a copy of our own.
    const int own = ::dup(fd.fileDescriptor());
    if (own < 0) return nullptr;
    return std::make_unique<LogindHold>(own);
}

std::unique_ptr<KeepAwake> screenSaverInhibitor(const std::string& reason) {
    if (!QCoreApplication::instance()) return nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                       QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << QStringLiteral("Vistrel") << QString::fromStdString(reason);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
    bool ok = false;
    const std::uint32_t cookie = reply.arguments().first().toUInt(&ok);
    if (!ok) return nullptr;
    return std::make_unique<ScreenSaverHold>(cookie);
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
        if (auto hold = make ? make(reason) : nullptr) holds.push_back(std::move(hold));
    }
    if (holds.empty()) return nullptr;
    log::debug("displays kept awake by %d inhibitors", static_cast<int>(holds.size()));
    return std::make_unique<Holds>(std::move(holds));
}

std::shared_ptr<Power> withDesktopInhibitors(std::shared_ptr<Power> inner) {
    return std::make_shared<DesktopPower>(std::move(inner),
                                          std::vector<InhibitorMaker>{&logindIdleInhibitor, &screenSaverInhibitor});
}

} // namespace vistrel::os::power
