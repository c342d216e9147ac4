/*
 * Simulates the desktop's dark mode and the displays' colour profiles in memory, and lets control
 * commands act on them from outside. The program's own setters write the new value and log it with
 * the machine, while the control path changes dark mode without logging. Both dark mode paths end
 * in the same notice to the watcher, sent only when the value really differs. The commands hold
 * the two objects weakly, so whoever receives them from makeSimAppearance() must keep them alive.
 */
#include "os/appearance/sim_appearance.hpp"

namespace vistrel::os::sim {

SimAppearance::SimAppearance(std::shared_ptr<Machine> machine, std::optional<bool> dark)
    : machine_(std::move(machine)), dark_(dark) {}

// Refuses while there is no preference, so only the control side can bring one back. Writing the
// value already set still succeeds and is logged, but the watcher hears nothing.
bool SimAppearance::setDarkMode(bool dark) {
    if (!dark_) return false;
    const bool changed = *dark_ != dark;
    dark_ = dark;
    if (machine_) machine_->recordChange("darkMode", 0, dark);
    // Told after dark_ is updated, so a watcher that calls darkMode() from its callback reads the
    // new value.
    if (changed) tell();
    return true;
}

void SimAppearance::setDarkModeExternally(std::optional<bool> dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    tell();
}

std::vector<ColorProfileFile> SimColorProfiles::defaultFiles() {
    return {
        {"/usr/share/color/icc/sim/sRGB.icc", "sRGB IEC61966-2.1", true},
        {"/usr/share/color/icc/sim/DisplayP3.icc", "Display P3", true},
        {"/usr/share/color/icc/sim/Printer.icc", "Office Printer", false},
    };
}

SimColorProfiles::SimColorProfiles(std::shared_ptr<Machine> machine)
    : SimColorProfiles(std::move(machine), defaultFiles()) {}

SimColorProfiles::SimColorProfiles(std::shared_ptr<Machine> machine, std::vector<ColorProfileFile> files)
    : machine_(std::move(machine)), files_(std::move(files)) {}

bool SimColorProfiles::connected(DisplayId id) const {
    // With no machine nothing counts as connected, which is also what lets setCustomProfile() use
    // machine_ unchecked once this test has passed.
    if (!machine_) return false;
    const SimDisplay* d = machine_->display(id);
    return d && d->connected;
}

std::optional<std::string> SimColorProfiles::customProfile(DisplayId id) {
    if (!connected(id)) return std::nullopt;
    auto it = assigned_.find(id);
    if (it == assigned_.end()) return std::nullopt;
    return it->second;
}

// Nothing in `path` clears the assignment, an empty string is refused. The path is not compared
// with the installed files, and clearing a display that has none still succeeds and is logged,
// with a null value.
bool SimColorProfiles::setCustomProfile(DisplayId id, const std::optional<std::string>& path) {
    if (!connected(id) || refusing_) return false;
    if (path && path->empty()) return false;
    if (path) {
        assigned_[id] = *path;
    } else {
        assigned_.erase(id);
    }
    machine_->recordChange("colorProfile", id, path ? nlohmann::json(*path) : nlohmann::json());
    return true;
}

void addAppearanceCommands(ControlCommands& commands, const std::shared_ptr<SimAppearance>& appearance,
                           const std::shared_ptr<SimColorProfiles>& profiles) {
    std::weak_ptr<SimAppearance> weakAppearance = appearance;
    std::weak_ptr<SimColorProfiles> weakProfiles = profiles;
    commands.add("darkMode", [weakAppearance](const nlohmann::json& request) -> nlohmann::json {
        auto a = weakAppearance.lock();
        if (!a) throw ControlError("no appearance");
        // A missing key is an error, while an explicit null is a valid request to remove the
        // preference, so the two are told apart before the value is read.
        if (!request.contains("dark")) throw ControlError("dark: missing");
        const auto& dark = request["dark"];
        if (dark.is_null()) {
            a->setDarkModeExternally(std::nullopt);
        } else if (dark.is_boolean()) {
            a->setDarkModeExternally(dark.get<bool>());
        } else {
            throw ControlError("dark: expected true, false or null");
        }
        return nullptr;
    });
    commands.add("appearance", [weakAppearance, weakProfiles](const nlohmann::json&) -> nlohmann::json {
        nlohmann::json reply = nlohmann::json::object();
        auto a = weakAppearance.lock();
        // A vanished object does not fail this command: dark is then null and profiles an empty
        // object.
        auto dark = a ? a->darkMode() : std::nullopt;
        reply["dark"] = dark ? nlohmann::json(*dark) : nlohmann::json();
        nlohmann::json assigned = nlohmann::json::object();
        if (auto p = weakProfiles.lock())
            for (const auto& [id, path] : p->assignments()) assigned[std::to_string(id)] = path;
        reply["profiles"] = assigned;
        return reply;
    });
}

SimAppearanceSides makeSimAppearance(const std::shared_ptr<Machine>& machine, ControlCommands& commands) {
    SimAppearanceSides sides{std::make_shared<SimAppearance>(machine, false), std::make_shared<SimColorProfiles>(machine)};
    addAppearanceCommands(commands, sides.appearance, sides.profiles);
    return sides;
}

} // namespace vistrel::os::sim
