#pragma once
// The on-screen display: one small panel at the top right of a display's work area for
// about a second after a key changed that display's brightness, volume or mute state. This
// service keeps what the panel shows and when it hides; the panel itself belongs to the
// interface (a host the application installs), which fades it out. The setting
// "displays_osd" switches it off as a whole. Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "core/common/geometry.hpp"
#include "core/displays/display_info.hpp"
#include "services/displays/refresh_timer.hpp"

namespace vistrel {

class DisplayManager;
class SettingsViewModel;

enum class OSDKind { brightness, volume, muted };

// Draws the panel (ui/ implements it with one reused, focus-less, input-transparent window).
class OSDHost {
public:
    virtual ~OSDHost() = default;
    // Shows the panel in front at the top right of the work area of the screen that covers
    // `displayFrame` (global coordinates, as the registry has it), fully opaque, moving it if
    // it is elsewhere.
    virtual void present(const Rect& displayFrame) = 0;
    // Fades the panel out (0.25 s) and orders it out unless present() came meanwhile.
    virtual void fadeOut() = 0;
};

class DisplayOSD : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHideDelay{1200};

    struct Model {
        OSDKind kind = OSDKind::brightness;
        double value = 0;     // drawn clamped to 0 … 1
        std::string detail;   // the text at the right
        friend bool operator==(const Model&, const Model&) = default;
    };

    // `hideTimer` null: a QTimer (tests pass one they fire by hand).
    DisplayOSD(DisplayManager& manager, SettingsViewModel& settings, std::unique_ptr<RefreshTimer> hideTimer = nullptr,
               QObject* parent = nullptr);

    void setHost(std::shared_ptr<OSDHost> host) { host_ = std::move(host); }

    // Shows `value` on the display; without a detail the value as a whole percentage.
    // Nothing (the model keeps its contents) with the setting off or no screen for the display.
    void show(OSDKind kind, double value, const std::optional<std::string>& detail, const DisplayInfo& display);

    const Model& model() const { return model_; }
    // Shown, and its hide not yet come.
    bool isShowing() const { return hide_->isPending(); }
    // The display it was last shown on.
    std::optional<std::uint32_t> display() const { return display_; }
    // "50%" for 0.5, "13%" for 0.125, "140%" for 1.4: halves away from zero.
    static std::string percent(double value);

signals:
    void modelChanged();

private:
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    std::shared_ptr<OSDHost> host_;
    Model model_;
    std::optional<std::uint32_t> display_;
    std::unique_ptr<RefreshTimer> hide_;
};

} // namespace vistrel
