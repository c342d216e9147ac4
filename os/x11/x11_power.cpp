/*
 * Sums the readings of the batteries under one folder into a single charge level with its power
 * source, and holds the screen saver off for as long as a returned object lives. battery() reads
 * the files afresh on each call and keeps nothing between calls. keepDisplaysAwake() takes one
 * suspension, and the destructor of the object it returns gives it back. That object shares
 * ownership of the connection, so it may outlive the X11Power that made it.
 */
#include "os/x11/x11_power.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/common/clamp01.hpp"
#include "core/common/log.hpp"
#include "os/x11/sysfs_number.hpp"

namespace vistrel::os::x11 {

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a missing
// "scope" or "status" matches none of the words it is compared with.
std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// The server counts suspensions per client, so each holder suspends once and resumes once.
class ScreenSaverHold : public KeepAwake {
public:
    explicit ScreenSaverHold(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    ~ScreenSaverHold() override {
        connection_->trap([&] { XScreenSaverSuspend(connection_->display(), False); });
    }

private:
    std::shared_ptr<Connection> connection_;
};

} // namespace

X11Power::X11Power(std::shared_ptr<Connection> connection, std::string powerSupplyRoot)
    : connection_(std::move(connection)), root_(std::move(powerSupplyRoot)) {}

std::optional<BatteryState> X11Power::battery() {
    // With an error code, a folder that cannot be opened gives an empty walk instead of an
    // exception, and the result is then nullopt.
    std::error_code error;
    std::optional<BatteryState> state;
    bool mains = false;
    bool sawMains = false;
    double now = 0;
    double full = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string dir = entry.path().string();
        // A wireless mouse or keyboard reports its own battery with the scope "Device"; only
        // the machine's supplies (scope "System", or none given) say how the computer runs.
        if (readLine(dir + "/scope") == "Device") continue;
        const std::string type = readLine(dir + "/type");
        if (type == "Mains" || type == "USB") {
            // Kept apart from `mains`: a supply that is listed but offline is an answer too, and
            // must not look like no supply at all.
            sawMains = true;
            if (readSysfsNumber<double>(dir + "/online").value_or(0) > 0) mains = true;
            continue;
        }
        if (type != "Battery") continue;
        if (readSysfsNumber<double>(dir + "/present").value_or(1) <= 0) continue;
        // Several batteries add up by energy (or charge); one without either by capacity.
        auto energyNow = readSysfsNumber<double>(dir + "/energy_now");
        auto energyFull = readSysfsNumber<double>(dir + "/energy_full");
        // Both values are replaced together, so that an energy reading is never divided by a
        // charge reading.
        if (!energyNow || !energyFull) {
            energyNow = readSysfsNumber<double>(dir + "/charge_now");
            energyFull = readSysfsNumber<double>(dir + "/charge_full");
        }
        if (energyNow && energyFull && *energyFull > 0) {
            now += *energyNow;
            full += *energyFull;
        } else if (auto capacity = readSysfsNumber<double>(dir + "/capacity")) {
            now += *capacity;
            full += 100;
        } else {
            // Leaving before `state` is made keeps a battery without usable numbers from counting
            // as one.
            continue;
        }
        if (!state) state = BatteryState{};
        const std::string status = readLine(dir + "/status");
        if (status == "Charging") state->charging = true;
        if (status == "Charging" || status == "Full" || status == "Not charging") state->onExternalPower = true;
        else if (status == "Discharging") state->onExternalPower = false;
    }
    if (!state || full <= 0) return std::nullopt;
    // Batteries weigh by size: 30 of 50 and 10 of 30 give 40 / 80 = 0.5, not the mean of 60% and
    // 33%.
    state->level = clamp01(now / full);
    // A mains or USB entry outranks what the batteries' status files said.
    if (sawMains) state->onExternalPower = mains;
    return state;
}

std::unique_ptr<KeepAwake> X11Power::keepDisplaysAwake(const std::string& reason) {
    if (!connection_) return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    Display* d = connection_->display();
    // Suspension needs the screen-saver extension 1.1.
    if (!XScreenSaverQueryExtension(d, &eventBase, &errorBase) || !XScreenSaverQueryVersion(d, &major, &minor) ||
        (major < 1 || (major == 1 && minor < 1)))
        return nullptr;
    // An X error means no suspension was taken, so no holder is made that would resume one.
    if (connection_->trap([&] { XScreenSaverSuspend(d, True); }) != 0) return nullptr;
    log::debug("displays kept awake: %s", reason);
    return std::make_unique<ScreenSaverHold>(connection_);
}

} // namespace vistrel::os::x11
