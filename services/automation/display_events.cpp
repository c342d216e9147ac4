#include "services/automation/display_events.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "os/common/file_trust.hpp"
#include "os/common/paths.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

QString DisplayEvents::standardShortcutsFolder() {
    return QString::fromStdString(os::configDirectory()) + QStringLiteral("/shortcuts");
}

bool DisplayEvents::isAcceptableShortcutName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

DisplayEvents::DisplayEvents(const SettingsViewModel& settings, QString shortcutsFolder, Starter start)
    : settings_(settings), shortcutsFolder_(std::move(shortcutsFolder)), start_(std::move(start)) {
    if (!start_) {
        start_ = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
}

void DisplayEvents::run(DisplayEventAction::Trigger trigger, const std::optional<std::string>& display) const {
    const auto rules = DisplayEventAction::matching(settings_.settings().displayEventActions, trigger, display);
    for (const DisplayEventAction& rule : rules) {
        log::info(log::Area::automation, "event %s: %s", std::string(rawValue(trigger)), std::string(rawValue(rule.kind)));
        switch (rule.kind) {
        case DisplayEventAction::Kind::shortcut: runShortcut(rule.target); break;
        case DisplayEventAction::Kind::open: open(rule.target); break;
        }
    }
}

void DisplayEvents::runShortcut(const std::string& name) const {
    if (!isAcceptableShortcutName(name)) {
        log::notice(log::Area::automation, "event shortcut refused: a name must not hold \"/\" nor start with \".\" or \"-\"");
        return;
    }
    const QString program = shortcutsFolder_ + QLatin1Char('/') + QString::fromStdString(name);
    if (const auto why = os::othersCanChange(program.toStdString())) {
        log::notice("event shortcut refused: %s", text::shownName(*why));
        return;
    }
    // A shortcut that is missing or cannot start fails on its own, as the rules after it run.
    start_(program, {});
}

void DisplayEvents::open(const std::string& target) const {
    const QString path = QString::fromStdString(target);
    if (!QDir::isAbsolutePath(path) || target.find('\0') != std::string::npos) {
        log::notice(log::Area::automation, "event open refused: the target is not an absolute path");
        return;
    }
    const QString clean = QDir::cleanPath(path);
    // The rules may have come in an imported archive: a file that somebody else could have
    // put there or changed is never started, nor handed to the opener (which would start
    // a program or a launcher file).
    if (const auto why = os::othersCanChange(clean.toStdString())) {
        log::notice("event open refused: %s", text::shownName(*why));
        return;
    }
    // A program is started, as opening an application does; anything else goes to the
    // desktop's default application for it.
    const QFileInfo file(clean);
    if (file.isFile() && file.isExecutable()) {
        start_(clean, {});
        return;
    }
    start_(QStringLiteral("xdg-open"), {clean});
}

} // namespace vistrel
