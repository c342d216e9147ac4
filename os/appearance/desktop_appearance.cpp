#include "os/appearance/desktop_appearance.hpp"

#include "os/bus/bus_link.hpp"

#include "core/common/log.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace vistrel::os {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.interface");

// ReadOne answers v, the older Read answers v wrapped in another v.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The portal's color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
std::optional<bool> fromPortalValue(const QVariant& value) {
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok || scheme > 2) return std::nullopt;
    return scheme == 1;
}

// Receives the portal's SettingChanged(namespace, key, value) signal.
class PortalListener final : public QObject {
    Q_OBJECT
public:
    explicit PortalListener(std::function<void(std::optional<bool>)> changed) : changed_(std::move(changed)) {}

public slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
        if (space == kAppearanceNamespace && key == kColorSchemeKey && changed_)
            changed_(fromPortalValue(unwrap(value.variant())));
    }

private:
    std::function<void(std::optional<bool>)> changed_;
};

// What gsettings prints for the key: 'default', 'prefer-dark' or 'prefer-light', in quotes.
std::optional<bool> fromGsettingsText(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        text = text.mid(1, text.size() - 2);
    if (text == QLatin1String("prefer-dark")) return true;
    if (text == QLatin1String("default") || text == QLatin1String("prefer-light")) return false;
    return std::nullopt;
}

} // namespace

DesktopAppearance::DesktopAppearance(Options options) : options_(std::move(options)) {}

DesktopAppearance::~DesktopAppearance() { stopWatching(); }

void DesktopAppearance::stopWatching() {
    if (listener_) {
        options_.sessionBus->connection().disconnect(kPortalService, kPortalPath, kPortalSettings,
                                                 QStringLiteral("SettingChanged"), listener_.get(),
                                                 SLOT(settingChanged(QString, QString, QDBusVariant)));
        listener_.reset();
    }
    if (monitor_) {
        monitor_->disconnect();
        monitor_->kill();
        monitor_->waitForFinished(1000);
        monitor_.reset();
    }
}

bool DesktopAppearance::watch(std::function<void()> changed) {
    stopWatching();
    changed_ = std::move(changed);
    if (!changed_) return true;
    // A change carries the new value: kept, so that the reader it wakes need not ask the
    // desktop again (a gsettings run takes a tenth of a second on a busy machine).
    const auto tell = [this, known = known_](std::optional<bool> now) {
        *known = now;
        if (changed_) changed_();
    };
    bool following = false;
    if (options_.usePortal && options_.sessionBus && options_.sessionBus->state() == BusLink::State::waiting && !busWait_) {
        // Followed through gsettings for now; through the portal too once the bus is there.
        busWait_ = std::make_unique<QObject>();
        options_.sessionBus->whenKnown(busWait_.get(), [this](bool connected) {
            busWait_.release()->deleteLater();
            if (!connected || !changed_) return;
            const std::function<void()> changed = changed_;
            watch(changed);
            known_->reset(); // the portal may see it otherwise than gsettings did
            changed();
        });
    }
    if (options_.usePortal && options_.sessionBus && options_.sessionBus->isConnected()) {
        QDBusConnection bus = options_.sessionBus->connection();
        listener_ = std::make_unique<PortalListener>(tell);
        following = bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                                listener_.get(), SLOT(settingChanged(QString, QString, QDBusVariant)));
        if (!following) listener_.reset();
    }
    // A portal that answers reports every change; without one, GNOME's setting is watched.
    if (following) {
        if (const auto dark = portalDarkMode()) {
            *known_ = dark;
            return true;
        }
    }
    const QString program = gsettingsProgram();
    if (program.isEmpty()) return following;
    monitor_ = std::make_unique<QProcess>();
    monitor_->setProcessChannelMode(QProcess::SeparateChannels);
    // Each line it prints is one change, "color-scheme: 'prefer-dark'"; the last one counts.
    QObject::connect(monitor_.get(), &QProcess::readyReadStandardOutput, monitor_.get(), [this, tell] {
        const QStringList lines =
            QString::fromUtf8(monitor_->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.isEmpty()) return;
        const QString& last = lines.constLast();
        const qsizetype colon = last.indexOf(QLatin1Char(':'));
        tell(colon < 0 ? std::nullopt : fromGsettingsText(last.mid(colon + 1)));
    });
    // The monitor lives as long as we do: should we be killed outright (no destructor runs),
    // the kernel ends it too instead of leaving it behind for the rest of the session.
    const pid_t parent = ::getpid();
    monitor_->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(0); // we died before the line above took hold
    });
    monitor_->start(program, {QStringLiteral("monitor"), kGnomeSchema, kColorSchemeKey});
    if (!monitor_->waitForStarted(static_cast<int>(options_.timeout.count()))) {
        monitor_.reset();
        return following;
    }
    // Following begins from what holds now, read in the background: the first panel then
    // has its Dark Mode switch without a gsettings run in its way.
    if (!known_->has_value()) askDarkMode([](std::optional<bool>) {});
    return true;
}

QString DesktopAppearance::gsettingsProgram() const {
    const QString& name = options_.gsettings;
    if (name.isEmpty()) return {};
    if (name.contains(QLatin1Char('/'))) {
        QFileInfo file(name);
        return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

std::optional<bool> DesktopAppearance::portalDarkMode() const {
    if (!options_.usePortal || !options_.sessionBus || !options_.sessionBus->isConnected()) return std::nullopt;
    QDBusConnection bus = options_.sessionBus->connection();
    const int timeout = static_cast<int>(options_.timeout.count());
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                           QString::fromLatin1(method));
        call << kAppearanceNamespace << kColorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeout);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
        if (auto dark = fromPortalValue(unwrap(reply.arguments().constFirst()))) return dark;
    }
    return std::nullopt;
}

std::optional<bool> DesktopAppearance::gsettingsDarkMode() const {
    const QString program = gsettingsProgram();
    if (program.isEmpty()) return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("get"), kGnomeSchema, kColorSchemeKey});
    const int timeout = static_cast<int>(options_.timeout.count());
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished(timeout);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return fromGsettingsText(QString::fromUtf8(process.readAllStandardOutput()));
}

std::optional<bool> DesktopAppearance::darkMode() {
    std::optional<bool> dark = portalDarkMode();
    if (!dark) dark = gsettingsDarkMode();
    *known_ = dark;
    return dark;
}

std::optional<bool> DesktopAppearance::knownDarkMode() {
    // Only while the desktop's changes reach us is what we heard still what holds.
    // A gsettings monitor that has ended tells us nothing more.
    const bool hearing = listener_ || (monitor_ && monitor_->state() == QProcess::Running);
    if (known_->has_value() && hearing) return *known_;
    return darkMode();
}

void DesktopAppearance::askDarkMode(std::function<void(std::optional<bool>)> answer) {
    // Both reads use objects of their own (the bus connection is shared and thread-safe, and
    // the pool thread asks the portal only on a bus already connected): a reader of the
    // same options on the pool asks, and the answer is posted back. The pool
    // is waited for before the application object goes, and each read is bounded.
    QThreadPool::globalInstance()->start([options = options_, known = known_, answer = std::move(answer)]() mutable {
        const std::optional<bool> dark = DesktopAppearance(options).darkMode();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [known = std::move(known), answer = std::move(answer), dark] {
                // A change announced while the question was out is newer than this answer.
                if (!known->has_value()) *known = dark;
                answer(dark);
            },
            Qt::QueuedConnection);
    });
}

bool DesktopAppearance::setDarkMode(bool dark) {
    const QString program = gsettingsProgram();
    if (program.isEmpty()) return false;
    const QString scheme = dark ? QStringLiteral("prefer-dark") : QStringLiteral("default");
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {QStringLiteral("set"), kGnomeSchema, kColorSchemeKey, scheme});
    const int timeout = static_cast<int>(options_.timeout.count());
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished(timeout);
        log::notice("dark mode not changed: gsettings did not finish");
        return false;
    }
    // gsettings exits with 0 even when the settings store did not take the value (no
    // session bus: "failed to commit changes to dconf"), or when it wrote to a store of
    // its own that nobody reads: a warning on stderr, or the value read back, tells.
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        errors.contains(QLatin1String("WARNING")) || errors.contains(QLatin1String("failed to commit"))) {
        log::notice("dark mode not changed: gsettings refused it: %s", errors.left(300).toStdString());
        return false;
    }
    if (gsettingsDarkMode() != dark) {
        log::notice("dark mode not changed: the desktop's setting still reads otherwise");
        return false;
    }
    *known_ = dark;
    return true;
}

} // namespace vistrel::os

#include "desktop_appearance.moc"
