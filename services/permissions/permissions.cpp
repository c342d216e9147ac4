/*
 * Keeps a cached answer for each of the two grants and tells listeners when one changes. The
 * constructor reads the first answers without a signal; from then on refresh() updates them,
 * called by the application's event filter, the poll timer, setGrants() or a request granted at
 * once. The request methods ask the system first and fall back to its settings page. Without a
 * grants object both answers are false.
 */
#include "services/permissions/permissions.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace vistrel {

Permissions::Permissions(std::shared_ptr<os::PrivacyGrants> grants, QObject* parent)
    : QObject(parent), grants_(std::move(grants)) {
    if (grants_) {
        accessibility_ = grants_->isGranted(os::Grant::accessibility);
        screenRecording_ = grants_->isGranted(os::Grant::screenRecording);
    }
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

Permissions::~Permissions() {
    if (auto* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

void Permissions::setGrants(std::shared_ptr<os::PrivacyGrants> grants) {
    grants_ = std::move(grants);
    refresh();
}

bool Permissions::isPolling() const { return poll_ != nullptr && poll_->isActive(); }

// A missing grants object reads as not granted, so setGrants(nullptr) turns a granted answer to
// false and signals it. Each field is written before its signal, so a listener that asks the
// getter sees the new value.
void Permissions::refresh() {
    const bool accessibility = grants_ && grants_->isGranted(os::Grant::accessibility);
    const bool screenRecording = grants_ && grants_->isGranted(os::Grant::screenRecording);
    if (accessibility != accessibility_) {
        accessibility_ = accessibility;
        emit accessibilityChanged(accessibility_);
    }
    if (screenRecording != screenRecording_) {
        screenRecording_ = screenRecording;
        emit screenRecordingChanged(screenRecording_);
    }
    // The poll stops only once nothing is missing.
    if (accessibility_ && screenRecording_ && poll_ != nullptr) {
        poll_->stop();
        // refresh() may be running inside this timer's own timeout signal, so the timer is deleted
        // later, not here. Clearing the pointer lets startPolling() make a new one.
        poll_->deleteLater();
        poll_ = nullptr;
    }
}

void Permissions::startPolling() {
    if (poll_ != nullptr) {
        return;
    }
    poll_ = new QTimer(this);
    poll_->setInterval(pollInterval_);
    poll_->setTimerType(Qt::CoarseTimer);
    connect(poll_, &QTimer::timeout, this, &Permissions::refresh);
    poll_->start();
}

void Permissions::openSettings(os::Grant grant) {
    if (grants_) {
        grants_->openSettings(grant);
    }
}

void Permissions::requestAccessibility() {
    // Polling starts even when the request succeeds: this method does not refresh, so
    // accessibility_ follows at the next tick or activation.
    startPolling();
    if (!grants_ || !grants_->request(os::Grant::accessibility)) {
        openSettings(os::Grant::accessibility);
    }
}

void Permissions::requestScreenRecording() {
    if (grants_ && grants_->request(os::Grant::screenRecording)) {
        refresh();
        return;
    }
    startPolling();
    // The settings page opens on the next turn, after the system's own prompt (if any).
    QPointer<Permissions> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->openSettings(os::Grant::screenRecording);
        }
    });
}

std::optional<Rect> Permissions::frontmostWindowFrame() const {
    // The grant is read anew, because accessibility_ is only as recent as the last refresh().
    if (!grants_ || !grants_->isGranted(os::Grant::accessibility)) {
        return std::nullopt;
    }
    return os::frontmostWindowFrame(*grants_);
}

bool Permissions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationStateChange) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vistrel
