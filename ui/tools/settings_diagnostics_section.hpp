#pragma once
// The "Settings and Diagnostics" section: exporting and importing the display settings,
// opening the log window and saving a diagnostic report, with the outcome of the last
// export, import or report in words. The last section of the automation page.

#include <cstdint>
#include <functional>
#include <optional>

#include <QGroupBox>

#include "core/store/database.hpp"

class QLabel;
class QPushButton;

namespace vistrel {

class DisplayDiagnostics;
class LogWindowController;
class SettingsViewModel;

class SettingsDiagnosticsSection : public QGroupBox {
    Q_OBJECT
public:
    // `diagnostics` writes the report (none: an empty one); `logWindow` is what "Show Log"
    // opens (none: nothing). Both outlive the section.
    SettingsDiagnosticsSection(std::optional<AppDatabase> database, SettingsViewModel* settings,
                               const DisplayDiagnostics* diagnostics, LogWindowController* logWindow,
                               QWidget* parent = nullptr);

    // What the buttons do once the user picked a file (the file panels come first).
    void exportTo(const QString& path);
    // A file that cannot be read changes nothing and says so.
    void importFrom(const QString& path);
    void saveReportTo(const QString& path);

    // The outcome shown, in English; empty when there is none yet.
    QString messageKey() const { return message_ ? QString::fromLatin1(*message_) : QString(); }
    // The outcome as shown, in the language in use (with what an import added).
    QString messageText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    std::optional<AppDatabase> database_;
    SettingsViewModel* settings_;
    const DisplayDiagnostics* diagnostics_;
    LogWindowController* logWindow_;
    std::optional<const char*> message_;
    // What the last import added that acts at once (nothing after any other outcome).
    std::size_t rulesAdded_ = 0;
    std::optional<std::int64_t> httpPort_;
    QPushButton* export_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* log_ = nullptr;
    QPushButton* report_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* footer_ = nullptr;
};

} // namespace vistrel
