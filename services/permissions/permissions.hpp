#pragma once
// The two privacy grants the program may need, as observable state: Accessibility (the
// brightness keys acting on the front window's display, watching the keyboard) and Screen
// Recording (pictures of displays and windows). Re-read when the program becomes active
// and, while a request is outstanding, every 2 seconds until both are granted.

#include "os/permissions/privacy_grants.hpp"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace vistrel {

class Permissions : public QObject {
    Q_OBJECT

public:
    explicit Permissions(std::shared_ptr<os::PrivacyGrants> grants = nullptr, QObject* parent = nullptr);
    ~Permissions() override;

    void setGrants(std::shared_ptr<os::PrivacyGrants> grants);
    // The poll's period; 2 seconds unless a test shortens it.
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

    bool accessibility() const { return accessibility_; }
    bool screenRecording() const { return screenRecording_; }
    bool isPolling() const;

    // Re-reads both grants now; stops the poll once both are granted.
    void refresh();
    // Asks for Accessibility; opens its settings page when not granted at once.
    void requestAccessibility();
    // Asks for Screen Recording; when not granted at once, polls and opens its settings page.
    void requestScreenRecording();

    // The frame of the frontmost program's first visible window, for the brightness keys;
    // nothing without Accessibility or when it cannot be read.
    std::optional<Rect> frontmostWindowFrame() const;

signals:
    void accessibilityChanged(bool granted);
    void screenRecordingChanged(bool granted);

protected:
    // The program becoming active re-reads the grants.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startPolling();
    void openSettings(os::Grant grant);

    std::shared_ptr<os::PrivacyGrants> grants_;
    bool accessibility_ = false;
    bool screenRecording_ = false;
    QTimer* poll_ = nullptr;
    std::chrono::milliseconds pollInterval_{2000};
};

} // namespace vistrel
