#pragma once
// The simulated machine's Dark Mode and display colour profiles. Changes the program makes
// are recorded in the machine's change log ("darkMode", "colorProfile"); the control calls
// below are "another program" or the user and are not recorded.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/appearance/appearance.hpp"
#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

class SimAppearance final : public Appearance {
public:
    // `dark` nothing: the machine has no colour-scheme preference (unavailable).
    explicit SimAppearance(std::shared_ptr<Machine> machine, std::optional<bool> dark = false);

    std::optional<bool> darkMode() override { return dark_; }
    bool setDarkMode(bool dark) override;
    // Told of every change, the program's own and the control's, as a desktop reports them.
    bool watch(std::function<void()> changed) override {
        changed_ = std::move(changed);
        return true;
    }

    // --- control ---
    void setDarkModeExternally(std::optional<bool> dark);

private:
    void tell() const {
        if (changed_) changed_();
    }

    std::shared_ptr<Machine> machine_;
    std::optional<bool> dark_;
    std::function<void()> changed_;
};

class SimColorProfiles final : public ColorProfiles {
public:
    // A machine with `files` installed; by default two display profiles and a printer profile.
    explicit SimColorProfiles(std::shared_ptr<Machine> machine);
    SimColorProfiles(std::shared_ptr<Machine> machine, std::vector<ColorProfileFile> files);

    std::vector<ColorProfileFile> profiles() override { return files_; }
    // Only for connected displays; nothing while none is assigned.
    std::optional<std::string> customProfile(DisplayId id) override;
    bool setCustomProfile(DisplayId id, const std::optional<std::string>& path) override;

    // --- control ---
    void setInstalled(std::vector<ColorProfileFile> files) { files_ = std::move(files); }
    // The system refuses every assignment while set.
    void setRefusing(bool refusing) { refusing_ = refusing; }
    // Every assignment, also of displays unplugged since.
    const std::map<DisplayId, std::string>& assignments() const { return assigned_; }

    static std::vector<ColorProfileFile> defaultFiles();

private:
    bool connected(DisplayId id) const;

    std::shared_ptr<Machine> machine_;
    std::vector<ColorProfileFile> files_;
    std::map<DisplayId, std::string> assigned_;
    bool refusing_ = false;
};

// Control-socket commands:
//   {"command": "darkMode", "dark": true|false|null}  the user switches it elsewhere (null: none)
//   {"command": "appearance"} -> {"ok": true, "dark": ..., "profiles": {"<id>": "<path>", ...}}
void addAppearanceCommands(ControlCommands& commands, const std::shared_ptr<SimAppearance>& appearance,
                           const std::shared_ptr<SimColorProfiles>& profiles);

// For a program running on `machine`: a SimAppearance (light, switchable) and
// SimColorProfiles (the default files), for the backend's appearance and colorProfiles
// slots, with their commands added to `commands`.
struct SimAppearanceSides {
    std::shared_ptr<SimAppearance> appearance;
    std::shared_ptr<SimColorProfiles> profiles;
};
SimAppearanceSides makeSimAppearance(const std::shared_ptr<Machine>& machine, ControlCommands& commands);

} // namespace vistrel::os::sim
