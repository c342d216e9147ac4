/*
 * Exports the display settings, imports them or saves a report, and tells the outcome under the
 * buttons. The click handlers only obtain the path; exportTo, importFrom and saveReportTo do the
 * work. Each of the three first clears what an earlier import reported, sets message_ to its
 * outcome and ends in retranslate, which puts the text built by messageText on the label. The
 * outcome is kept as a translation key with its numbers beside it, so a language change can word
 * it again.
 */
#include "ui/tools/settings_diagnostics_section.hpp"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/file_dialogs.hpp"
#include "ui/common/tones.hpp"
#include "services/language/app_locale.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/settings_archive.hpp"
#include "ui/shell/log_window.hpp"

namespace vistrel {
namespace {

} // namespace

// Buttons and labels get their icons and object names here and their texts from retranslate, which
// is called last because it needs them all made.
SettingsDiagnosticsSection::SettingsDiagnosticsSection(std::optional<AppDatabase> database, SettingsViewModel* settings,
                                                       const DisplayDiagnostics* diagnostics,
                                                       LogWindowController* logWindow, QWidget* parent)
    : QGroupBox(parent), database_(std::move(database)), settings_(settings), diagnostics_(diagnostics),
      logWindow_(logWindow) {
    setObjectName(QStringLiteral("settingsDiagnosticsSection"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout();
    export_ = new QPushButton(this);
    export_->setObjectName(QStringLiteral("export"));
    export_->setIcon(QIcon::fromTheme(QStringLiteral("document-export"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
    import_ = new QPushButton(this);
    import_->setObjectName(QStringLiteral("import"));
    import_->setIcon(QIcon::fromTheme(QStringLiteral("document-import"), style()->standardIcon(QStyle::SP_DialogOpenButton)));
    log_ = new QPushButton(this);
    log_->setObjectName(QStringLiteral("showLog"));
    log_->setIcon(QIcon::fromTheme(QStringLiteral("text-x-generic"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    report_ = new QPushButton(this);
    report_->setObjectName(QStringLiteral("saveReport"));
    report_->setIcon(QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
    buttons->addWidget(export_);
    buttons->addWidget(import_);
    // The stretch pushes the log and report buttons to the far end, apart from export and import.
    buttons->addStretch(1);
    buttons->addWidget(log_);
    buttons->addWidget(report_);
    layout->addLayout(buttons);
    messageLabel_ = new QLabel(this);
    messageLabel_->setObjectName(QStringLiteral("message"));
    messageLabel_->setWordWrap(true);
    layout->addWidget(messageLabel_);
    footer_ = new QLabel(this);
    footer_->setWordWrap(true);
    setTone(footer_, Tone::secondary);
    // font() gives a copy, so the smaller size counts only once it is set back on the label: 10 pt
    // becomes 8.5 pt.
    QFont font = footer_->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    footer_->setFont(font);
    layout->addWidget(footer_);

    // An empty path starts nothing, so the message of the last action stays as it was. The import
    // and report buttons work the same way.
    connect(export_, &QPushButton::clicked, this, [this] {
        const QString path = file_dialogs::saveFile(this, AppLocale::localized("Export Display Settings"),
                                                    QStringLiteral("Vistrel Displays.json"), QStringLiteral("JSON (*.json)"), true);
        if (!path.isEmpty()) exportTo(path);
    });
    connect(import_, &QPushButton::clicked, this, [this] {
        const QString path =
            file_dialogs::openFile(this, AppLocale::localized("Import Display Settings"), QStringLiteral("JSON (*.json)"));
        if (!path.isEmpty()) importFrom(path);
    });
    connect(report_, &QPushButton::clicked, this, [this] {
        const QString path = file_dialogs::saveFile(this, AppLocale::localized("Save a Report"),
                                                    QStringLiteral("Vistrel Displays Report.txt"), QStringLiteral("Text (*.txt)"), true);
        if (!path.isEmpty()) saveReportTo(path);
    });
    connect(log_, &QPushButton::clicked, this, [this] {
        // The controller may be null; the button then does nothing.
        if (logWindow_) logWindow_->show();
    });
    retranslate();
}

void SettingsDiagnosticsSection::exportTo(const QString& path) {
    // Otherwise messageText would add an earlier import's rules and port to this outcome.
    rulesAdded_ = 0;
    httpPort_.reset();
    // Failure is assumed up front: a failed open, a short write, a failed commit or a
    // DatabaseError leaves this text standing, and only a finished commit replaces it.
    message_ = QT_TRANSLATE_NOOP("Vistrel", "The file could not be written.");
    try {
        const std::string text = DisplaySettingsArchive::exportArchive(database_);
        // Written aside and moved into place, so a failed write never leaves half a file
        // where an earlier export stood.
        QSaveFile file(path);
        // The user's own, whatever the umask says.
        if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && file.commit())
            message_ = QT_TRANSLATE_NOOP("Vistrel", "Exported.");
    } catch (const DatabaseError&) {
        // The message says so.
    }
    retranslate();
}

void SettingsDiagnosticsSection::importFrom(const QString& path) {
    rulesAdded_ = 0;
    httpPort_.reset();
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    // Measured before reading: a file larger than any export is refused without being read.
    // One byte more than the limit is read, so a file that grew after the check is refused
    // all the same.
    if (opened && file.size() > static_cast<qint64>(DisplaySettingsArchive::kMaxBytes)) {
        message_ = QT_TRANSLATE_NOOP("Vistrel", "That file is larger than a Vistrel display export can be (8 MB).");
        retranslate();
        return;
    }
    const QByteArray bytes = opened ? file.read(static_cast<qint64>(DisplaySettingsArchive::kMaxBytes) + 1) : QByteArray();
    // isOpen catches a file that would not open, error a read that broke off after a good open.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // Said, rather than nothing: the user chose a file and expects an answer.
        message_ = QT_TRANSLATE_NOOP("Vistrel", "The file could not be read.");
        retranslate();
        return;
    }
    // The view only points into bytes, which therefore has to live until the call returns. An
    // empty file gets this far too, as no bytes and no error.
    const auto imported = DisplaySettingsArchive::importArchiveSaying(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), database_, settings_);
    message_ = imported.ok ? QT_TRANSLATE_NOOP("Vistrel", "Imported. Quit and reopen Vistrel to use everything in it.")
                           : QT_TRANSLATE_NOOP("Vistrel", "That file isn't a Vistrel display export.");
    // What takes effect at once, without a restart, is said: rules that start programs and
    // an HTTP endpoint now listening.
    rulesAdded_ = imported.eventRulesAdded;
    httpPort_ = imported.httpPort;
    retranslate();
}

void SettingsDiagnosticsSection::saveReportTo(const QString& path) {
    rulesAdded_ = 0;
    httpPort_.reset();
    const std::string text = diagnostics_ ? diagnostics_->report() : std::string();
    QSaveFile file(path);
    // Each step runs only if the one before succeeded. Without commit, QSaveFile drops its
    // temporary file when it goes out of scope, and a report already at the path stays untouched.
    bool ok = file.open(QIODevice::WriteOnly);
    ok = ok && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The count is compared with the whole length, so a partial write counts as a failure.
    ok = ok && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    ok = ok && file.commit();
    message_ = ok ? QT_TRANSLATE_NOOP("Vistrel", "Saved.") : QT_TRANSLATE_NOOP("Vistrel", "The file could not be written.");
    retranslate();
}

// Qt sends LanguageChange when a translator is installed or removed; the base class still gets the
// event for its own handling.
void SettingsDiagnosticsSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QGroupBox::changeEvent(event);
}

// Also the last step of each action, so the message label is refreshed here and not in the actions
// themselves.
void SettingsDiagnosticsSection::retranslate() {
    setTitle(AppLocale::localized("Settings and Diagnostics"));
    export_->setText(AppLocale::localized("Export Display Settings…"));
    import_->setText(AppLocale::localized("Import…"));
    log_->setText(AppLocale::localized("Show Log…"));
    report_->setText(AppLocale::localized("Save a Report…"));
    footer_->setText(AppLocale::localized(
        "The export holds what is set for each display, the kept arrangements, virtual screens and pictures. The report "
        "describes the displays and what they answered, for when something doesn't work; serial numbers are left out."));
    // Hidden until the first action has an outcome, so the layout keeps no empty line for it.
    messageLabel_->setVisible(message_.has_value());
    if (message_) messageLabel_->setText(messageText());
}

// Builds the text anew from the key and the numbers, in the current language. After an import with
// 2 rules and port 8080 it is three parts joined by spaces; after one with neither, the outcome
// alone.
QString SettingsDiagnosticsSection::messageText() const {
    if (!message_) return {};
    QStringList parts{AppLocale::localized(*message_)};
    if (rulesAdded_ > 0)
        parts << AppLocale::localized("It adds %n event rule(s) that start programs when displays change: look them over "
                                      "under When Displays Change on the Arrangement page.",
                                      nullptr, static_cast<int>(rulesAdded_));
    if (httpPort_)
        parts << AppLocale::localized("It has switched HTTP commands on: Vistrel now takes them on port %1.")
                     .arg(*httpPort_);
    return parts.join(QLatin1Char(' '));
}

} // namespace vistrel
