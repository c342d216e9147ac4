#pragma once
// What the automation router reaches of the rest of the program. The router itself is
// stateless; it reads everything through the installed environment at each call, so a
// command always acts on the displays connected at that moment.
//
// Each group of services is optional: a null group means the environment offers no such
// service (a test's environment leaves out what it does not use), and the router answers
// the names that need it with its own error for an unknown name rather than pretending
// they worked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <map>

#include "core/actions/display_action.hpp"
#include "core/ddc/vcp.hpp"
#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"

namespace vistrel {

// One connected display, as the router sees it: the registry's record as it stands, with
// the user's name for it. Services take it as the DisplayInfo it is.
struct AutomationDisplay : DisplayInfo {
    std::optional<std::string> profileName; // the user's name for the display, when set

    // The profile's name when set, else the system's name.
    const std::string& shownName() const { return profileName ? *profileName : systemName; }
    bool isBuiltIn() const { return kind == DisplayKind::builtIn; }
};

struct AutomationGroup {
    std::string name;
    std::vector<std::string> displays; // member display keys
};

class AutomationEnvironment {
public:
    virtual ~AutomationEnvironment() = default;

    // Registry and settings; always present.
    virtual std::vector<AutomationDisplay> displays() = 0;
    virtual std::optional<DisplayId> displayUnderPointer() = 0;
    virtual std::vector<AutomationGroup> displayGroups() = 0;
    // The risky-settings switch "displays_advanced".
    virtual bool advancedSettings() = 0;
    // How many writes the database has refused so far (a full disk, a read-only folder):
    // a command during which this grows was not stored.
    virtual std::uint64_t refusedWrites() { return 0; }
    // Whether this machine can carry the display action out at all (HiDPI and camera-housing
    // modes, HDR, presets): a name that stands for one it cannot is refused as such.
    virtual bool offers(DisplayAction action) {
        (void)action;
        return true;
    }

    struct Modes {
        virtual ~Modes() = default;
        virtual std::vector<DisplayModeInfo> modes(DisplayId display) = 0;
        virtual std::optional<DisplayModeInfo> current(DisplayId display) = 0;
        // Switches for the session and asks for confirmation.
        virtual bool set(const DisplayModeInfo& mode, const AutomationDisplay& display) = 0;
        // Whether the current mode uses the rows beside the camera housing; nothing without a twin.
        virtual std::optional<bool> showsNotch(const AutomationDisplay& display) = 0;
    };
    virtual Modes* modes() { return nullptr; }
    // The current mode as the report shows it; by default the mode service's answer. A
    // build that can read modes but not yet switch them answers here alone.
    virtual std::optional<DisplayModeInfo> currentMode(DisplayId display) {
        return modes() ? modes()->current(display) : std::nullopt;
    }

    struct Configuration {
        virtual ~Configuration() = default;
        virtual void setMain(const AutomationDisplay& display) = 0;
        virtual void setMirror(const AutomationDisplay& display, const std::optional<AutomationDisplay>& of) = 0;
        // False when the display cannot take the angle (nothing changed); true when it was
        // rotated, or already stood at it.
        virtual bool setRotation(int degrees, const AutomationDisplay& display) = 0;
        virtual void setHDR(bool on, const AutomationDisplay& display) = 0;
        virtual void setPreset(std::int64_t preset, const AutomationDisplay& display, double settleSeconds) = 0;
    };
    virtual Configuration* configuration() { return nullptr; }

    // The private display services: presets and HDR facts, the built-in panel's light.
    struct PanelFacts {
        struct Preset {
            std::int64_t id = 0;
            std::string name;
        };
        virtual ~PanelFacts() = default;
        virtual std::vector<Preset> presets(DisplayId display) = 0;
        virtual bool hasHDRModes(DisplayId display) = 0;
        virtual std::optional<bool> prefersHDR(DisplayId display) = 0;
        virtual std::optional<double> builtInNits() = 0;
    };
    virtual PanelFacts* panelFacts() { return nullptr; }

    struct Connection {
        struct SwitchedOff {
            DisplayId id = 0;
            std::string name;
        };
        virtual ~Connection() = default;
        virtual std::vector<SwitchedOff> disconnected() = 0;
        // Why the display may not be switched off now, or nothing when it may.
        virtual std::optional<std::string> refusal(const AutomationDisplay& display) = 0;
        // Switches the display off; why it was not (English), or nothing when it was.
        virtual std::optional<std::string> disconnect(const AutomationDisplay& display, bool confirm) = 0;
        virtual bool reconnect(DisplayId display) = 0;
        // Every display switched off back on, in one step where the system allows.
        virtual void reconnectAll() {
            for (const auto& off : disconnected()) reconnect(off.id);
        }
    };
    virtual Connection* connection() { return nullptr; }

    struct Brightness {
        virtual ~Brightness() = default;
        // The remembered level (0 … 2), else what the display's method reads back.
        virtual double value(const AutomationDisplay& display) = 0;
        // "apple", "ddc", "gamma" or "overlay".
        virtual std::string method(const AutomationDisplay& display) = 0;
        // Limits the level to what the display allows and applies it.
        virtual void set(double level, const AutomationDisplay& display) = 0;
        // A fixed-brightness reference preset holds the display's brightness.
        virtual bool isLocked(const AutomationDisplay& display) = 0;
        // Colour inversion of the display's picture adjustment.
        virtual bool inverted(const AutomationDisplay& display) = 0;
        virtual void setInverted(bool on, const AutomationDisplay& display) = 0;
    };
    virtual Brightness* brightness() { return nullptr; }

    struct ExtendedBrightness {
        virtual ~ExtendedBrightness() = default;
        virtual bool isCapable(const AutomationDisplay& display) = 0;
        virtual bool isBoostOn(const AutomationDisplay& display) = 0; // the profile's switch
        virtual std::optional<double> nits(const AutomationDisplay& display) = 0;
        virtual bool anyRunning() = 0;
        // Stores the profile's switch; off ends the display's boost.
        virtual void setEnabled(bool on, const AutomationDisplay& display) = 0;
        // Why no boost can run on the display now although it is switched on (a low
        // battery, heat), in English; nothing when it can.
        virtual std::optional<std::string> heldBack(const AutomationDisplay& display) {
            (void)display;
            return std::nullopt;
        }
    };
    virtual ExtendedBrightness* extendedBrightness() { return nullptr; }

    // Monitors over DDC/CI.
    struct DDC {
        virtual ~DDC() = default;
        // A matched DDC port and DDC/CI switched on in the display's profile.
        virtual bool isReachable(const AutomationDisplay& display) = 0;
        // The cached current value of a control; nothing when none is cached.
        virtual std::optional<std::uint16_t> value(VCPCode code, const AutomationDisplay& display) = 0;
        virtual void set(std::uint16_t value, VCPCode code, const AutomationDisplay& display) = 0;
        virtual void setFraction(double fraction, VCPCode code, const AutomationDisplay& display) = 0;
        // A raw write straight to the DDC service (any code; the cache is not touched).
        virtual void write(std::uint8_t code, std::uint16_t value, const AutomationDisplay& display) = 0;
        // The user's names of the monitor's inputs, and whether inputs switch with 0xF4.
        virtual std::map<std::uint16_t, std::string> inputNames(const AutomationDisplay& display) = 0;
        virtual bool alternateInputCode(const AutomationDisplay& display) = 0;
        // The monitor answered that it has no such control: a change to it is refused.
        virtual bool lacks(VCPCode code, const AutomationDisplay& display) {
            (void)code;
            (void)display;
            return false;
        }
    };
    virtual DDC* ddc() { return nullptr; }

    // The named display actions and what the keys share with them.
    struct Actions {
        virtual ~Actions() = default;
        virtual void perform(DisplayAction action, const AutomationDisplay& display) = 0;
        // One brightness-key step with the range above 1, and the on-screen display. False
        // when the display's brightness is not known yet (nothing changed).
        virtual bool stepBrightness(const AutomationDisplay& display, bool up) = 0;
        // Whether the display actions reach the monitors' loudspeakers.
        virtual bool canChangeVolume() = 0;
        // False when the monitor's volume is not known yet (nothing sent).
        virtual bool changeVolume(const AutomationDisplay& display, bool up) = 0;
    };
    virtual Actions* actions() { return nullptr; }

    // Live pictures.
    struct Pictures {
        virtual ~Pictures() = default;
        virtual void stopAll() = 0;
    };
    virtual Pictures* pictures() { return nullptr; }

    // Night Shift, True Tone and Dark Mode: whole-system switches.
    struct SystemSwitches {
        virtual ~SystemSwitches() = default;
        virtual std::optional<bool> nightShift() = 0; // nothing when unavailable
        // False when the switch is unavailable (nothing changed).
        virtual bool setNightShift(bool on) = 0;
        virtual std::optional<bool> trueTone() = 0;
        virtual bool setTrueTone(bool on) = 0;
        virtual bool darkMode() = 0;
        // False when the desktop did not take the change (or there is no desktop to ask).
        virtual bool setDarkMode(bool on) = 0;
        // The desktop has a colour-scheme preference to change at all.
        virtual bool hasDarkMode() { return true; }
    };
    virtual SystemSwitches* systemSwitches() { return nullptr; }

    struct Safety {
        virtual ~Safety() = default;
        virtual void panic() = 0;
    };
    virtual Safety* safety() { return nullptr; }

    // Saved layouts: put back the one kept for the connected displays (every aspect, no
    // protection filter), or keep the current arrangement.
    struct Layouts {
        virtual ~Layouts() = default;
        // Why the system did not take the saved layout back; nothing when it did, or when
        // none is saved.
        virtual std::optional<std::string> restore() = 0;
        // Why the arrangement was not kept (English), or nothing when it was.
        virtual std::optional<std::string> keepCurrent() = 0;
    };
    virtual Layouts* layouts() { return nullptr; }
};

} // namespace vistrel
