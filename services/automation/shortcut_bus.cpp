#include "services/automation/shortcut_bus.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <initializer_list>
#include <map>

#include "core/command/shortcut_actions.hpp"
#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"

namespace vistrel {

// What the bus sees: one slot per action. Qt exports the scriptable slots as the methods
// of the interface named below.
class ShortcutBus::Adaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.qelvora.vistrel.Shortcuts")

public:
    Adaptor(ShortcutBus& owner) : QObject(&owner), owner_(owner) {}

public slots:
    Q_SCRIPTABLE void SetBrightness(const QString& display, int percent) {
        if (fits({display})) answer(ShortcutActions::setBrightness(optional(display), percent));
    }
    Q_SCRIPTABLE void SetResolution(const QString& display, int width, int height) {
        if (fits({display})) answer(ShortcutActions::setResolution(optional(display), width, height));
    }
    Q_SCRIPTABLE void ToggleSetting(const QString& setting, const QString& display) {
        if (!fits({setting, display})) return;
        auto choice = ShortcutActions::toggleSetting(setting.toStdString());
        if (!choice) return invalid(QStringLiteral("no setting \"%1\": use %2").arg(setting, toggleNames()));
        answer(ShortcutActions::toggle(*choice, optional(display)));
    }
    Q_SCRIPTABLE void SwitchInput(const QString& display, const QString& input) {
        if (fits({display, input})) answer(ShortcutActions::switchInput(optional(display), input.toStdString()));
    }
    Q_SCRIPTABLE void PerformAction(const QString& action, const QString& display) {
        if (!fits({action, display})) return;
        auto choice = ShortcutActions::actionChoice(action.toStdString());
        if (!choice) return invalid(QStringLiteral("no action \"%1\": use %2").arg(action, actionNames()));
        answer(ShortcutActions::perform(*choice, optional(display)));
    }
    Q_SCRIPTABLE void SwitchOff(const QString& display) {
        if (fits({display})) answer(ShortcutActions::switchOff(display.toStdString()));
    }
    Q_SCRIPTABLE QString GetDisplays() { return answer(ShortcutActions::getDisplays()); }

private:
    // The bus gives every parameter; an empty display stands for none (the main display).
    static std::optional<std::string> optional(const QString& display) {
        if (display.isEmpty()) return std::nullopt;
        return display.toStdString();
    }
    static QString toggleNames() {
        QStringList names;
        for (auto s : ShortcutActions::allToggleSettings) names << QString::fromUtf8(ShortcutActions::rawValue(s).data());
        return names.join(QStringLiteral(", "));
    }
    static QString actionNames() {
        QStringList names;
        for (auto a : ShortcutActions::allActionChoices) names << QString::fromUtf8(ShortcutActions::rawValue(a).data());
        return names.join(QStringLiteral(", "));
    }

    // No display name, setting or input is anywhere near the limit: a longer text is
    // refused before anything else is done with it.
    bool fits(std::initializer_list<QString> texts) {
        for (const QString& text : texts) {
            if (text.size() > kArgumentLimit) {
                invalid(QStringLiteral("an argument is longer than %1 characters").arg(kArgumentLimit));
                return false;
            }
        }
        return true;
    }

    void invalid(const QString& text) {
        if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, text);
    }

    static inline const QString kDenied = QStringLiteral("only the user who runs Vistrel may call it");
    static QDBusMessage denial(const QDBusMessage& call) { return call.createErrorReply(QDBusError::AccessDenied, kDenied); }

    // The reply to `call` for the command's answer.
    static QDBusMessage replyTo(const QDBusMessage& call, const DisplayCommand& command, const Answer& a) {
        if (!a.ok) return call.createErrorReply(a.error, a.text);
        if (command.verb == DisplayCommand::Verb::get) return call.createReply(a.text);
        return call.createReply();
    }

    // Only this user's programs: the session bus says so, and the sender is checked too. A
    // sender seen before is known at once; for a new one the bus is asked without waiting,
    // and the call is answered when it has told.
    QString answer(const DisplayCommand& command) {
        if (!calledFromDBus()) {
            const Answer a = owner_.call(command);
            return a.ok ? a.text : QString();
        }
        const QString sender = message().service();
        if (const auto known = uids_.find(sender); known != uids_.end()) {
            if (known->second != owner_.ownerUid_) {
                sendErrorReply(QDBusError::AccessDenied, kDenied);
                return {};
            }
            const Answer a = owner_.call(command);
            if (!a.ok) sendErrorReply(a.error, a.text);
            return a.text;
        }
        setDelayedReply(true);
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixUser"));
        ask << sender;
        QDBusConnection bus = connection();
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
        const QDBusMessage call = message();
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, bus, call, command, sender]() mutable {
            watcher->deleteLater();
            const QDBusPendingReply<uint> uid = *watcher;
            if (uid.isError()) {
                log::notice(log::Area::automation, "shortcut call refused: the bus did not tell who sent it");
                bus.send(denial(call));
                return;
            }
            remember(sender, uid.value());
            if (uid.value() != owner_.ownerUid_) {
                bus.send(denial(call));
                return;
            }
            bus.send(replyTo(call, command, owner_.call(command)));
        });
        return {};
    }

    // Unique names are never handed out twice on one bus, so a sender's user stays true for
    // as long as the name lives; the list is emptied now and then so it cannot grow forever.
    void remember(const QString& sender, uint uid) {
        if (uids_.size() >= kRemembered) uids_.clear();
        uids_[sender] = uid;
    }

    static constexpr std::size_t kRemembered = 64;
    ShortcutBus& owner_;
    std::map<QString, uint> uids_;
};

namespace {

// libdbus stops reading a connection while the messages it has handed out hold more than
// 63 MiB, and does not always start again once they are gone: a single call near the bus's
// own size limit left the connection deaf for minutes. The bus refuses what is over its
// limit, so this connection may hold as much. (QtDBus is linked with libdbus, which has no
// header here; the function is looked up, and nothing changes where it is missing.)
void takeWhatTheBusTakes(const QDBusConnection& bus) {
    using SetMaxReceivedSize = void (*)(void* connection, long size);
    auto set = reinterpret_cast<SetMaxReceivedSize>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
    if (set && bus.internalPointer()) set(bus.internalPointer(), 1024L * 1024 * 1024);
}

} // namespace

ShortcutBus::ShortcutBus(CommandRunner& run, os::BusLink& sessionBus, QObject* parent)
    : QObject(parent), run_(run), bus_(sessionBus), ownerUid_(::getuid()) {
    adaptor_ = new Adaptor(*this);
}

ShortcutBus::~ShortcutBus() {
    if (!registered_) return;
    QDBusConnection bus = bus_.connection();
    bus.unregisterObject(QString::fromLatin1(kPath));
    bus.unregisterService(QString::fromLatin1(kService));
}

void ShortcutBus::start() {
    if (started_) return;
    started_ = true;
    bus_.whenKnown(this, [this](bool connected) {
        if (!connected) {
            log::info(log::Area::automation, "shortcut actions unavailable: no session bus");
            return;
        }
        registerOn(bus_.connection());
    });
}

void ShortcutBus::registerOn(QDBusConnection bus) {
    takeWhatTheBusTakes(bus);
    if (!bus.registerObject(QString::fromLatin1(kPath), adaptor_, QDBusConnection::ExportScriptableSlots)) {
        log::error(log::Area::automation, "shortcut actions unavailable: the object path is taken");
        return;
    }
    if (!bus.registerService(QString::fromLatin1(kService))) {
        bus.unregisterObject(QString::fromLatin1(kPath));
        log::error(log::Area::automation, "shortcut actions unavailable: the bus name %s is taken", std::string(kService));
        return;
    }
    registered_ = true;
    log::info(log::Area::automation, "shortcut actions on the session bus as %s", std::string(kService));
}

ShortcutBus::Answer ShortcutBus::call(const DisplayCommand& command) {
    const AutomationReply reply = run_.run(command);
    // The reply text of the set, toggle and perform actions is dropped; only reading the
    // displays answers with text.
    QString text = command.verb == DisplayCommand::Verb::get || !reply.ok ? QString::fromStdString(reply.text) : QString();
    return {reply.ok, std::move(text), reply.ok ? QString() : QString::fromLatin1(kFailed)};
}

} // namespace vistrel

#include "shortcut_bus.moc"
