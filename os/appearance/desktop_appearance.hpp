#pragma once
// Dark Mode on a Linux desktop. Reads the colour-scheme preference from the XDG desktop
// portal (org.freedesktop.appearance color-scheme) on the session bus; where no portal
// answers, from GNOME's setting through `gsettings get`. Writes it with `gsettings set
// org.gnome.desktop.interface color-scheme prefer-dark|default`, which the portal then
// reports; the write is waited for (at most the read timeout) and counts only when
// gsettings reports no failure and reads the new value back. Follows changes through the portal's SettingChanged signal and, where no portal
// answers, `gsettings monitor`. Programs run from an argument vector, never through a shell.
// The portal is asked only once the program's session bus link says the bus is there;
// until then gsettings answers alone, and following moves to the portal when it comes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

class QObject;
class QProcess;

#include "os/appearance/appearance.hpp"

namespace vistrel::os {

class BusLink;

class DesktopAppearance final : public Appearance {
public:
    struct Options {
        // Ask the portal on the session bus at all.
        bool usePortal = true;
        // The session bus the portal is on; none: no portal. It outlives this object.
        BusLink* sessionBus = nullptr;
        // The gsettings program: a name looked up in PATH, or a path. Empty: none.
        QString gsettings = QStringLiteral("gsettings");
        // How long one read may take (portal call, gsettings get).
        std::chrono::milliseconds timeout{1500};
    };

    DesktopAppearance() : DesktopAppearance(Options{}) {}
    explicit DesktopAppearance(Options options);
    ~DesktopAppearance() override;

    std::optional<bool> darkMode() override;
    // Asked on a pool thread; the answer comes back through the main thread's event loop.
    void askDarkMode(std::function<void(std::optional<bool>)> answer) override;
    // False when gsettings is missing, fails, warns that its store refused the value, or
    // does not read the new value back.
    bool setDarkMode(bool dark) override;
    bool watch(std::function<void()> changed) override;
    // The value of the last read, answer, write or announced change while following; a read
    // (darkMode()) otherwise.
    std::optional<bool> knownDarkMode() override;

    // The portal's answer alone: nothing when no session bus or portal answers.
    std::optional<bool> portalDarkMode() const;
    // GNOME's setting alone: nothing when gsettings is missing or fails.
    std::optional<bool> gsettingsDarkMode() const;

private:
    QString gsettingsProgram() const;
    void stopWatching();

    Options options_;
    std::function<void()> changed_;
    std::unique_ptr<QObject> listener_; // receives the portal's signal
    std::unique_ptr<QObject> busWait_;  // while following waits for the session bus to be known
    std::unique_ptr<QProcess> monitor_; // `gsettings monitor`, where no portal answers
    // The preference as last heard; shared with the answers of askDarkMode() on their way
    // back (written on the main thread only).
    std::shared_ptr<std::optional<bool>> known_ = std::make_shared<std::optional<bool>>();
};

} // namespace vistrel::os
