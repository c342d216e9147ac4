// Battery from a folder laid out like /sys/class/power_supply, and keeping the displays
// awake on a real Xorg dummy server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "os/x11/connection.hpp"
#include "os/x11/event_pump.hpp"
#include "os/x11/sysfs_light_sensor.hpp"
#include "os/x11/x11_power.hpp"
#include "os/x11/x11_system_events.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

using Supply = std::map<std::string, std::string>; // file -> contents

// Writes each supply as a subfolder with one file per attribute under a fresh temporary root, then
// has X11Power read that root instead of the system's own. Nothing comes back when no battery
// counts, and also when the folder can't be made.
std::optional<os::BatteryState> batteryOf(const std::map<std::string, Supply>& supplies) {
    // mkdtemp overwrites the X's with the name it chose, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vistrel-power-XXXXXX";
    if (!::mkdtemp(pattern)) return std::nullopt;
    const std::string root = pattern;
    for (const auto& [name, files] : supplies) {
        std::filesystem::create_directories(root + "/" + name);
        // The stream is a temporary, closed at the end of the statement, so every file is flushed
        // before battery() reads it.
        for (const auto& [file, text] : files) std::ofstream(root + "/" + name + "/" + file) << text << "\n";
    }
    // Reading the battery takes no X connection, hence the null one. The state is taken before the
    // folder is removed.
    auto state = os::x11::X11Power(nullptr, root).battery();
    std::filesystem::remove_all(root);
    return state;
}

TEST(X11Power, BatteryFromPowerSupplies) {
    // An empty folder, with no supplies at all.
    EXPECT_FALSE(batteryOf({}));
    EXPECT_FALSE(batteryOf({{"AC", {{"type", "Mains"}, {"online", "1"}}}})); // a desktop

    auto one = batteryOf({{"BAT0", {{"type", "Battery"}, {"capacity", "42"}, {"status", "Discharging"}}},
                          {"AC", {{"type", "Mains"}, {"online", "0"}}}});
    ASSERT_TRUE(one);
    // capacity is a percentage and level a fraction: 42 becomes 0.42.
    EXPECT_DOUBLE_EQ(one->level, 0.42);
    EXPECT_FALSE(one->charging);
    EXPECT_FALSE(one->onExternalPower);

    // Two batteries add up by energy; charging means on external power.
    auto two = batteryOf({{"BAT0", {{"type", "Battery"}, {"energy_now", "30"}, {"energy_full", "40"}, {"status", "Charging"}}},
                          {"BAT1", {{"type", "Battery"}, {"energy_now", "10"}, {"energy_full", "60"}, {"status", "Charging"}}},
                          {"AC", {{"type", "Mains"}, {"online", "1"}}}});
    ASSERT_TRUE(two);
    // (30 + 10) / (40 + 60) = 0.4. Averaging the two batteries' own levels, 0.75 and about 0.17,
    // would give about 0.46.
    EXPECT_DOUBLE_EQ(two->level, 0.4);
    EXPECT_TRUE(two->charging);
    EXPECT_TRUE(two->onExternalPower);

    // A battery slot without a battery in it does not count.
    EXPECT_FALSE(batteryOf({{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "80"}}}}));
}

TEST(X11Power, DeviceBatteriesAreNotTheComputers) {
    // A wireless mouse and a keyboard report batteries of scope Device (as hid drivers do).
    const Supply mouse = {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "15"}, {"status", "Discharging"}};
    const Supply keyboard = {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "90"}, {"status", "Charging"},
                             {"present", "1"}};
    const Supply mains = {{"type", "Mains"}, {"online", "1"}};
    // A desktop with only peripheral batteries has no battery reading.
    EXPECT_FALSE(batteryOf({{"hidpp_battery_0", mouse}, {"AC", mains}}));
    // Without a mains entry, a charging keyboard still makes no reading.
    EXPECT_FALSE(batteryOf({{"hidpp_battery_0", mouse}, {"hid-kbd-battery", keyboard}}));

    // A laptop with a mouse: only the system's own battery counts, whether its scope is
    // given as System or not at all.
    for (const char* scope : {"System", ""}) {
        SCOPED_TRACE(scope);
        Supply battery = {{"type", "Battery"}, {"capacity", "60"}, {"status", "Discharging"}};
        // For the empty case no scope file is written at all, rather than an empty one.
        if (*scope) battery["scope"] = scope;
        auto state = batteryOf({{"BAT0", battery}, {"hidpp_battery_0", mouse}, {"hid-kbd-battery", keyboard},
                                {"AC", {{"type", "Mains"}, {"online", "0"}}}});
        ASSERT_TRUE(state);
        // Averaging in the mouse's 15 and the keyboard's 90 would give 0.55, so 0.6 shows that
        // both were left out.
        EXPECT_DOUBLE_EQ(state->level, 0.6);
        EXPECT_FALSE(state->charging) << "the keyboard charging is not the computer charging";
        EXPECT_FALSE(state->onExternalPower);
    }
}

TEST(X11LightSensor, LuxFromIndustrialIoDevices) {
    struct Case {
        const char* what;
        std::map<std::string, Supply> devices;
        std::optional<double> lux;
    };
    // Raw readings become lux as (raw + offset) * scale: (100 + 4) * 0.5 = 52, where scaling first
    // would give 54. Without scale and offset files the raw 20 is taken as it is.
    const std::vector<Case> cases = {
        {"no sensor", {}, std::nullopt},
        {"processed value", {{"iio:device0", {{"in_illuminance_input", "312.5"}}}}, 312.5},
        {"raw with scale and offset",
         {{"iio:device0", {{"in_illuminance_raw", "100"}, {"in_illuminance_scale", "0.5"}, {"in_illuminance_offset", "4"}}}},
         52.0},
        {"numbered channel", {{"iio:device3", {{"in_illuminance0_raw", "20"}}}}, 20.0},
        {"an accelerometer only", {{"iio:device0", {{"in_accel_x_raw", "5"}}}}, std::nullopt},
        {"first device in name order",
         {{"iio:device1", {{"in_illuminance_input", "9"}}}, {"iio:device0", {{"in_illuminance_input", "7"}}}},
         7.0},
    };
    for (const auto& c : cases) {
        char pattern[] = "/tmp/vistrel-iio-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        const std::string root = pattern;
        // The map is sorted, so device0 is created before device1 although the table lists it
        // second.
        for (const auto& [name, files] : c.devices) {
            std::filesystem::create_directories(root + "/" + name);
            for (const auto& [file, text] : files) std::ofstream(root + "/" + name + "/" + file) << text << "\n";
        }
        // Compares optionals, so a missing sensor must give nothing rather than 0. The expected
        // numbers are exact in binary, which lets plain equality do.
        EXPECT_EQ(os::x11::SysfsLightSensor(root).lux(), c.lux) << c.what;
        std::filesystem::remove_all(root);
    }
}

// Runs the same one-second screen saver timeout twice, first with the hold and then without it.
// The second half shows that the server does report the saver, so the silence in the first half
// means something.
TEST(X11Power, KeepAwakeHoldsOffTheScreenSaver) {
    test::coreApplication("test_os_x11");
    test::XorgDummy server;
    ASSERT_TRUE(server.start()) << server.error();
    auto connection = os::x11::Connection::open(server.displayName().c_str());
    ASSERT_TRUE(connection);
    os::x11::EventPump pump(connection);
    os::x11::X11SystemEvents events(connection, os::BusLink::system());
    // Declared before the subscription, so it is destroyed after it and the callback never writes
    // to a dead vector.
    std::vector<os::SystemEvent> seen;
    auto subscription = events.observe([&](os::SystemEvent e) { seen.push_back(e); });
    // Processes Qt events for a fixed time. Proving that an event does not come leaves no
    // condition to wait for, so waitFor would not fit here.
    auto runFor = [](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    os::x11::X11Power power(connection);
    auto hold = power.keepDisplaysAwake("test");
    ASSERT_TRUE(hold);
    // The screen saver would start after one idle second; held, it does not.
    ASSERT_EQ(server.run({"xset", "s", "1", "1"}).status, 0);
    // Counts as activity, so the idle second starts afresh from here.
    ASSERT_EQ(server.run({"xset", "s", "reset"}).status, 0);
    // More than twice the one-second timeout, enough for the saver to start if nothing held it
    // off.
    runFor(2500);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), os::SystemEvent::screensDidSleep) == seen.end());

    // Releasing the hold is the only change; the one-second timeout set above still applies.
    hold.reset();
    // Returns as soon as the event is seen; its result is not used, because the next line searches
    // the list again and reports the failure.
    test::waitFor([&] { return std::find(seen.begin(), seen.end(), os::SystemEvent::screensDidSleep) != seen.end(); });
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), os::SystemEvent::screensDidSleep) != seen.end());
}

} // namespace
