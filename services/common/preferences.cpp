#include "services/common/preferences.hpp"

#include "os/common/paths.hpp"
#include "services/common/root_instance.hpp"

namespace vistrel {

Preferences& Preferences::shared() { return RootInstance<Preferences>::get(); }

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
    settings_->sync();
    emit changed(key);
}

void Preferences::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
    emit changed(key);
}

void Preferences::sync() { settings_->sync(); }

QString Preferences::filePath() const { return settings_->fileName(); }

} // namespace vistrel
