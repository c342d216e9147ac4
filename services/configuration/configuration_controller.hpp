#pragma once
// One-shot changes to how a display is configured apart from its mode: the main display,
// mirroring, rotation, the HDR preference (each confirmed through DisplaySafety), the
// active reference preset and the display's custom colour profile (no confirmation).
// Main thread only.
//
// The operations stop silently when a service or display feature is missing. Main display
// and mirroring are written permanently at once and ask for confirmation only when the
// system took the change; the others ask only after the change was reported applied.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>

#include "core/displays/display_info.hpp"

namespace vistrel {

namespace os {
class ColorProfiles;
}
class BrightnessController;
class DisplayManager;
class DisplayFeatures;
class DisplaySafety;
class RiskyWrite;

class ConfigurationController : public QObject {
    Q_OBJECT
public:
    // An installed display colour profile.
    struct ColorProfile {
        QUrl url;       // file URL
        QString name;   // its description
        friend bool operator==(const ColorProfile&, const ColorProfile&) = default;
    };

    // `profiles` null: the system has none (assigning a profile is unavailable).
    ConfigurationController(DisplayManager& manager, DisplaySafety& safety, BrightnessController& brightness,
                            std::shared_ptr<os::ColorProfiles> profiles = nullptr, QObject* parent = nullptr);
    ~ConfigurationController() override;

    // Makes the display the main one (every other display keeps its place relative to it).
    // True when the system took the change and it waits for confirmation (or was kept).
    bool setMain(const DisplayInfo& display);
    // Mirrors `display` onto `target`'s picture, or with nothing stops its mirroring. True
    // when the system took the change and it waits for confirmation (or was kept).
    bool setMirror(const DisplayInfo& display, const std::optional<DisplayInfo>& target);
    // Degrees clockwise. False when the system cannot rotate the display to that angle
    // (nothing changed); true when it turned, or already stood at the angle.
    bool setRotation(int degrees, const DisplayInfo& display);
    void setHDR(bool on, const DisplayInfo& display);
    // Activates a reference preset; the brightness left before a fixed-brightness preset
    // comes back `settleSeconds` after switching to one that is not fixed.
    void setPreset(std::int64_t preset, const DisplayInfo& display, double settleSeconds);

    // The profile assigned to the display; nothing when none is.
    std::optional<QUrl> customProfile(DisplayId display) const;
    // Installed display profiles, sorted by name (case-insensitive, in the locale's order).
    std::vector<ColorProfile> installedProfiles() const;
    // Assigns a profile (nothing: back to the system's). True when the system took it.
    bool setProfile(const std::optional<QUrl>& profile, DisplayId display);

    // The brightness remembered for a display before a fixed-brightness preset.
    std::optional<double> brightnessBeforeFixedPreset(DisplayId display) const;

    // The arrangement as it stands: every online display's mode, origin and what it
    // mirrors, and the main display. A revert puts back the snapshot taken before the
    // change, whatever the change moved along with it (a mirror takes its source's mode; a
    // new main display moves every origin).
    struct Snapshot {
        struct Display {
            DisplayId id = 0;
            std::optional<std::int64_t> mode;
            Point origin;
            std::optional<std::uint32_t> mirrorOf;
            friend bool operator==(const Display&, const Display&) = default;
        };
        std::vector<Display> displays;
        std::optional<std::uint32_t> main;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    Snapshot snapshot() const;
    // Puts a snapshot back in one permanent configuration; displays that are not online any
    // more are passed over. False when the system refused it. With `unmirror`: ends that
    // display's mirroring and puts the arrangement kept when it began back around it, other
    // mirrors begun since staying (false, nothing done, when it mirrors nothing now).
    bool restore(const Snapshot& snapshot, const RiskyWrite& leave, std::optional<std::uint32_t> unmirror = std::nullopt);

private:
    // One permanent configuration that puts `reference` at (0, 0) as the main display and
    // every non-mirroring display of `list` where it stands relative to it.
    bool moveOrigins(const DisplayInfo& reference, const std::vector<DisplayInfo>& list, const RiskyWrite& leave);
    bool mirror(DisplayId display, std::optional<std::uint32_t> source, const RiskyWrite& leave);
    std::string shownName(const DisplayInfo& display) const;
    DisplayFeatures& features() const;
    std::shared_ptr<os::ColorProfiles> profiles() const;

    DisplayManager& manager_;
    DisplaySafety& safety_;
    BrightnessController& brightness_;
    std::shared_ptr<os::ColorProfiles> profiles_;
    std::map<std::uint32_t, double> brightnessBeforeFixedPreset_;
    // The arrangement as it stood when this program made a display mirror another, by the
    // mirroring display: stopping that mirror puts it back.
    std::map<std::uint32_t, Snapshot> mirroredFrom_;
};

// The system-wide switches, through the display features it is given: Dark Mode (the
// desktop's colour scheme, the backend's appearance), Night Shift and True Tone.
class SystemToggles {
public:
    explicit SystemToggles(DisplayFeatures& features) : features_(features) {}
    // True exactly when the desktop reports that it prefers dark; false when nothing answers.
    bool darkMode() const;
    // Asks the desktop to switch its colour scheme. False when the desktop has none to
    // switch (unavailable) or did not take the change.
    bool setDarkMode(bool dark) const;
    // The desktop has a colour-scheme preference this program can change.
    bool hasDarkMode() const;

    std::optional<bool> nightShift() const;
    bool setNightShift(bool on) const;
    std::optional<bool> trueTone() const;
    bool setTrueTone(bool on) const;

private:
    DisplayFeatures& features_;
};

} // namespace vistrel
