#pragma once
// The one road of every brightness change of every display: sliders, automation, display
// actions, keys and brightness sync all call set(). Per display it picks the effective
// method (the panel backlight, DDC/CI, the colour table or an overlay), splits the value
// between hardware and software where both are used, remembers the value and stores it in
// the display's profile half a second after the last change. When a display is first seen it
// restores the software dimming and picture stored for it, and it follows backlight changes
// the system makes itself. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QObject>
#include <QTimer>

#include "core/displays/display_info.hpp"
#include "core/records/picture_adjustment.hpp"
#include "os/display/subscription.hpp"
#include "services/brightness/brightness_reading.hpp"
#include "services/brightness/built_in_brightness_follower.hpp"
#include "services/brightness/extended_brightness.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

namespace os {
class ColorProfiles;
} // namespace os

class DDCController;
class DimOverlay;
class DisplaySafety;
class GammaController;
class SettingsViewModel;

// The neighbours it calls; each may be left out (nothing happens in its place).
struct BrightnessNeighbours {
    // Monitors driven over DDC/CI; none: no display takes the DDC method.
    DDCController* ddc = nullptr;
    // The displays' colour profiles: one with a profile of its own dims by overlay (a
    // colour table would fight it); none: no display has one.
    std::shared_ptr<os::ColorProfiles> colorProfiles;
    // Brightness sync, told when the built-in panel's brightness changed; none: nothing
    // follows it.
    BuiltInBrightnessFollower* builtInFollower = nullptr;
    // Extended brightness (the extended-brightness controller): it hears every value and
    // allows the range above 1; none: the range ends at 1.
    ExtendedBrightness* extended = nullptr;
};

class BrightnessController : public QObject, public SoftwareBrightness, public BrightnessReading {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    using Neighbours = BrightnessNeighbours;

    BrightnessController(DisplayManager& manager, GammaController& gamma, DimOverlay& overlay,
                         SettingsViewModel& settings, DisplaySafety& safety, Neighbours neighbours = {},
                         QObject* parent = nullptr);
    ~BrightnessController() override;

    // Once: joins the registry's change handlers and runs the display-change pass.
    void start();
    bool isStarted() const { return started_; }
    // Joins brightness sync, made after this controller over it (the composition root
    // does, once, before either starts).
    void linkBuiltInFollower(BuiltInBrightnessFollower* follower) { neighbours_.builtInFollower = follower; }

    // The last brightness per display, 0 … 2 (above 1 only with extended brightness).
    const std::map<std::uint32_t, double>& values() const { return values_; }
    // Displays whose active reference preset fixes the brightness.
    const std::set<std::uint32_t>& locked() const { return locked_; }
    bool isLocked(DisplayId display) const { return locked_.count(display) > 0; }
    void setLocked(bool locked, DisplayId display);

    // Sets a brightness through the display's method. Nothing on a locked display or for a
    // value that is not a number.
    void set(double value, const DisplayInfo& display);
    // The remembered value, else what the method reads back.
    double value(const DisplayInfo& display) const override;
    // One brightness-key step (into the range above 1 where the display allows it) that
    // always changes what the display shows: on a monitor dimmed over DDC/CI it goes on to
    // the next grid point whose monitor level differs. Before the monitor has reported its
    // brightness the step starts from the saved one; false, and nothing changes, when none
    // is known either.
    bool step(const DisplayInfo& display, bool up, bool fine);
    // What the display's method reads back now.
    double current(const DisplayInfo& display) const;
    // The effective method, never automatic.
    BrightnessMethod method(const DisplayInfo& display) const override;
    // gamma or overlay: how software dims this display.
    BrightnessMethod softwareMethod(const DisplayInfo& display) const override;
    // The method picker's choices.
    std::vector<BrightnessMethod> availableMethods(const DisplayInfo& display) const;
    // Overlay windows can dim (the desktop blends see-through windows).
    bool overlayAvailable() const;
    // Colour tables change nothing on this machine.
    bool gammaHasNoEffect() const override;

    // Drops the display's software dimming and its remembered value (before a new method).
    void clearSoftware(const DisplayInfo& display);
    // Drops all software dimming and every remembered value (panic).
    void resetSoftware();
    // Every remembered value above 1 becomes 1.
    void boostEnded() override;
    // Stores and applies a picture adjustment. False (and nothing changes) when a field is
    // not a finite number.
    bool setPicture(const PictureAdjustment& picture, const DisplayInfo& display);
    // The picture adjustment the display's colour table carries now: the stored one while
    // it is applied; neutral (with the stored brightness and boost) after panic, in safe
    // mode, while nothing is remembered or when the display is dimmed by an overlay.
    PictureAdjustment pictureInUse(const DisplayInfo& display) const;

    // The display-change pass; public for the wiring and tests.
    void displaysChanged();
    // Follows a backlight change the system made.
    void appleBrightnessChanged();
    // A compositing manager came or went: software dimming and pictures move to the means
    // that works now (an overlay without blending would black the screen out; with it
    // back, a display that dims by overlay gets its overlay again).
    void compositingChanged();
    // Every display's dimming and picture by the means its methods name now.
    void moveSoftwareToMethods();
    bool hasPendingSave(DisplayId display) const;
    // Runs every pending delayed save now: the program is quitting or the session ends.
    void flushSaves();

signals:
    void valuesChanged();
    void lockedChanged();
    // What pictureInUse() answers may have changed (a table written or dropped).
    void picturesChanged();
    // The methods a display can take changed (a compositing manager came or went).
    void methodsChanged();

private:
    // The display has a colour profile of its own.
    bool hasCustomProfile(DisplayId display) const;
    void applySoftware(double level, const DisplayInfo& display, BrightnessMethod method);
    // The picture as the display's software means allows it (none under an overlay).
    void applyPicture(const PictureAdjustment& picture, const DisplayInfo& display);
    void restore(const DisplayInfo& display);
    void observe(const DisplayInfo& display);
    void setValues(std::map<std::uint32_t, double> values);
    void scheduleSave(const DisplayInfo& display, double value);
    void save(DisplayId display);
    // What a step starts from; nothing when a monitor's level is not known yet.
    std::optional<double> known(const DisplayInfo& display) const;
    bool ddcUsable(const DisplayInfo& display, const DisplayProfile& profile) const;
    BrightnessMethod resolve(const DisplayInfo& display, const DisplayProfile& profile) const;
    double softwareLevel(const DisplayInfo& display) const;
    const os::Backend* backend() const;

    DisplayManager& manager_;
    GammaController& gamma_;
    DimOverlay& overlay_;
    SettingsViewModel& settings_;
    DisplaySafety& safety_;
    Neighbours neighbours_;

    std::map<std::uint32_t, double> values_;
    std::set<std::uint32_t> locked_;
    bool started_ = false;
    bool preferOverlay_ = false; // the setting as last applied
    std::set<std::uint32_t> observed_;
    os::Subscription backlightChanges_;
    os::Subscription compositingChanges_;
    std::map<std::uint32_t, std::unique_ptr<QTimer>> saveWork_;
    std::map<std::uint32_t, double> unsaved_; // the value each pending save stores
};

} // namespace vistrel
