#pragma once
// The few user-defaults keys ("themePreference", "languagePreference",
// "displays.keptChanges", "hotkey.<key>.keyCode" ...), stored through QSettings in
// $XDG_CONFIG_HOME/com.qelvora.vistrel/. Keys are used verbatim.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "core/common/save_state.hpp"

namespace vistrel {

class Preferences : public QObject {
    Q_OBJECT
public:
    // A preferences store over a given file (tests).
    explicit Preferences(const QString& filePath, QObject* parent = nullptr);

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    QString string(const QString& key, const QString& fallback = {}) const;
    QStringList stringList(const QString& key) const;
    bool boolean(const QString& key, bool fallback = false) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();
    QString filePath() const;

    // The latest write of the file failed (a full disk, a read-only folder): what was set
    // since would be lost at quit.
    bool saveFailed() const { return saves_.failed(); }

signals:
    void changed(const QString& key);
    void saveFailedChanged();

private:
    void write();
    void renew();

    std::unique_ptr<QSettings> settings_;
    SaveState saves_;
};

} // namespace vistrel
