#include "services/automation/shortcut_bus.hpp"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>

#include "core/command/shortcut_actions.hpp"
#include "core/common/log.hpp"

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
        answer(ShortcutActions::setBrightness(optional(display), percent));
    }
    Q_SCRIPTABLE void SetResolution(const QString& display, int width, int height) {
        answer(ShortcutActions::setResolution(optional(display), width, height));
    }
    Q_SCRIPTABLE void ToggleSetting(const QString& setting, const QString& display) {
        auto choice = ShortcutActions::toggleSetting(setting.toStdString());
        if (!choice) return invalid(QStringLiteral("no setting \"%1\": use %2").arg(setting, toggleNames()));
        answer(ShortcutActions::toggle(*choice, optional(display)));
    }
    Q_SCRIPTABLE void SwitchInput(const QString& display, const QString& input) {
        answer(ShortcutActions::switchInput(optional(display), input.toStdString()));
    }
    Q_SCRIPTABLE void PerformAction(const QString& action, const QString& display) {
        auto choice = ShortcutActions::actionChoice(action.toStdString());
        if (!choice) return invalid(QStringLiteral("no action \"%1\": use %2").arg(action, actionNames()));
        answer(ShortcutActions::perform(*choice, optional(display)));
    }
    Q_SCRIPTABLE void SwitchOff(const QString& display) { answer(ShortcutActions::switchOff(display.toStdString())); }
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

    // Only this user's programs: the session bus says so, and the sender is checked too.
    bool fromThisUser() {
        if (!calledFromDBus()) return true;
        auto* bus = connection().interface();
        if (!bus) return false;
        const auto uid = bus->serviceUid(message().service());
        return uid.isValid() && uid.value() == ::getuid();
    }

    void invalid(const QString& text) { sendErrorReply(QDBusError::InvalidArgs, text); }

    QString answer(const DisplayCommand& command) {
        if (!fromThisUser()) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("only the user who runs Vistrel may call it"));
            return {};
        }
        const Answer a = owner_.call(command);
        if (!a.ok) {
            if (calledFromDBus()) sendErrorReply(a.error, a.text);
            return {};
        }
        return a.text;
    }

    ShortcutBus& owner_;
};

ShortcutBus::ShortcutBus(CommandRunner run, QObject* parent) : QObject(parent), run_(std::move(run)) {
    adaptor_ = new Adaptor(*this);
}

ShortcutBus::~ShortcutBus() {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kPath));
    bus.unregisterService(QString::fromLatin1(kService));
}

bool ShortcutBus::start() {
    if (registered_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log::info("shortcut actions unavailable: no session bus");
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kPath), adaptor_, QDBusConnection::ExportScriptableSlots)) {
        log::error("shortcut actions unavailable: the object path is taken");
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kService))) {
        bus.unregisterObject(QString::fromLatin1(kPath));
        log::error("shortcut actions unavailable: the bus name %s is taken", std::string(kService));
        return false;
    }
    registered_ = true;
    log::info("shortcut actions on the session bus as %s", std::string(kService));
    return true;
}

ShortcutBus::Answer ShortcutBus::call(const DisplayCommand& command) {
    const AutomationReply reply = run_ ? run_(command) : AutomationReply{false, "no display matches"};
    // The reply text of the set, toggle and perform actions is dropped; only reading the
    // displays answers with text.
    QString text = command.verb == DisplayCommand::Verb::get || !reply.ok ? QString::fromStdString(reply.text) : QString();
    return {reply.ok, std::move(text), reply.ok ? QString() : QString::fromLatin1(kFailed)};
}

} // namespace vistrel

#include "shortcut_bus.moc"
