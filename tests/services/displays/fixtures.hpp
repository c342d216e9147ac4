#pragma once
// Shared pieces of the display registry tests: a Qt application, a refresh timer the test
// fires by hand, and rigs.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "os/sim/machine.hpp"
#include "services/displays/refresh_timer.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::testing_displays {

inline QCoreApplication& app() {
    return test::coreApplication("test_services_displays");
}

// Records every scheduled delay; fire() runs the pending refresh as if its time had come.
class ManualTimer final : public RefreshTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        delays.push_back(delay);
        fire_ = std::move(fire);
        pending_ = true;
    }
    bool isPending() const override { return pending_; }
    void stop() override { pending_ = false; }
    void fire() {
        ASSERT_PENDING();
        pending_ = false;
        auto f = fire_;
        f();
    }

    std::vector<std::chrono::milliseconds> delays;

private:
    void ASSERT_PENDING() const {
        if (!pending_) throw std::logic_error("no refresh is pending");
    }
    std::function<void()> fire_;
    bool pending_ = false;
};

inline const char* kMonitorEdid =
    "00ffffffffffff005a92c4a0512a00000c210104a53c22783a00000000000000000000000000010101010101010101010101010101014dd000a0f070"
    "3e803020350055502100001e000000fc005654323732302050726f0a2020000000ff00565452323741303030310a20200000001000000000000000000000000000000133";

// The built-in panel of the default rig and two identical monitors (same EDID, serial text
// and date) on DP-1 and DP-2.
inline std::string twinRig() {
    std::string monitor = std::string(R"("edid": ")") + kMonitorEdid + R"(", "modes": [{"number": 1, "width": 1920, "height": 1080, "refreshRate": 60}])";
    return std::string(R"({"main": 1, "pointer": [5, 5], "displays": [
      {"id": 1, "connector": "eDP-1", "kind": "builtIn", "name": "Built-in Display",
       "edid": "00ffffffffffff00459601140000000001220104a51e13783a0000000000000000000000000001010101010101010101010101010101026c00a0a0402e60302036002ebd1000001e000000fc004275696c742d696e204c43440a000000100000000000000000000000000000000000100000000000000000000000000000001e",
       "modes": [{"number": 1, "width": 1440, "height": 900, "refreshRate": 60}], "backlight": {"level": 0.5}},
      {"id": 2, "connector": "DP-1", "origin": [1440, 0], )") + monitor + R"(},
      {"id": 3, "connector": "DP-2", "origin": [3360, 0], )" + monitor + R"(}
    ]})";
}

} // namespace vistrel::testing_displays
