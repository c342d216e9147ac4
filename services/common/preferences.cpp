#include "services/common/preferences.hpp"

#include <stdexcept>

#include <QFileInfo>

#include "os/common/paths.hpp"

namespace vistrel {

Preferences::Preferences(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

bool Preferences::contains(const QString& key) const { return settings_->contains(key); }

QVariant Preferences::value(const QString& key, const QVariant& fallback) const {
    return settings_->value(key, fallback);
}

QString Preferences::string(const QString& key, const QString& fallback) const {
    return settings_->value(key, fallback).toString();
}

QStringList Preferences::stringList(const QString& key) const { return settings_->value(key).toStringList(); }

bool Preferences::boolean(const QString& key, bool fallback) const { return settings_->value(key, fallback).toBool(); }

void Preferences::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    write();
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    settings_->remove(key);
    write();
    emit changed(key);
}

void Preferences::sync() { write(); }

void Preferences::write() {
    if (saves_.failed()) renew();
    const auto outcome = saves_.attempt("preferences", [this] {
        // The folder and the file exist, private, before the settings write them: a new
        // file would otherwise take its rights from the umask (with 000, anyone could read
        // and change it), and the file once there keeps its rights across writes.
        const QString path = settings_->fileName();
        os::makeDirectories(QFileInfo(path).absolutePath().toStdString());
        os::makePrivateFile(path.toStdString());
        settings_->sync();
        if (settings_->status() == QSettings::AccessError)
            throw std::runtime_error("the file " + settings_->fileName().toStdString() + " could not be written");
    });
    if (outcome.changed) emit saveFailedChanged();
}

// QSettings keeps its first error for good: after a failed write, the next one goes
// through a fresh one over the same file holding what this one holds.
void Preferences::renew() {
    auto fresh = std::make_unique<QSettings>(settings_->fileName(), QSettings::IniFormat);
    const QStringList keys = settings_->allKeys();
    for (const QString& key : fresh->allKeys())
        if (!keys.contains(key)) fresh->remove(key);
    for (const QString& key : keys) fresh->setValue(key, settings_->value(key));
    settings_ = std::move(fresh);
}

QString Preferences::filePath() const { return settings_->fileName(); }

} // namespace vistrel
