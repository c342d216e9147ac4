// The reconnect watcher's backend on each machine: chosen as the application's is, it holds
// the displays, their modes, the configuration and the gamma tables, and nothing else.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "os/backend.hpp"
#include "os/backend/watcher_backend.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

// Sets an environment variable for the scope (unset with nothing) and puts it back.
class ScopedVariable {
public:
    // The old value is copied into a string before setenv, since the pointer from getenv need not
    // stay valid once the variable changes. A variable that was not set leaves was_ empty, which
    // is not the same as one set to an empty string.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Scopes on one variable may nest: the inner one ends first and puts back what the outer one
    // had set.
    ~ScopedVariable() {
        if (was_) ::setenv(name_, was_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> was_;
};

class WatcherBackendTest : public test::XorgSuite {
protected:
    void SetUp() override {
        test::coreApplication("test_os_x11");
        // A fatal failure in the base SetUp() returns from that function alone; this macro ends
        // this one too, before the server is used.
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(server.connectOutputs(2));
    }
};

// Runs once for each machine against the same dummy server. The rig and session variables are
// cleared first, so values from the caller's environment cannot reach the backend.
TEST_F(WatcherBackendTest, OnEitherMachineOnlyTheDisplaysAndTheirTablesAreMade) {
    const ScopedVariable rig("VISTREL_RIG", std::nullopt);
    const ScopedVariable session("VISTREL_SIM_SESSION", std::nullopt);
    const ScopedVariable display("DISPLAY", server.displayName());
    for (const std::string name : {"sim", "x11"}) {
        SCOPED_TRACE(name);
        const ScopedVariable chosen("VISTREL_BACKEND", name);
        const os::WatcherBackend running = os::startWatcherBackend();
        // Fatal, as the next line dereferences the backend.
        ASSERT_TRUE(running.backend);
        const os::Backend& b = *running.backend;
        EXPECT_EQ(b.name, name);
        EXPECT_EQ(running.machine != nullptr, name == "sim");
        ASSERT_TRUE(b.displays && b.modes && b.configuration && b.gamma);
        EXPECT_FALSE(b.displays->online().empty());
        // Each slot is paired with its name so that a failure says which one was made. A new slot
        // in os::Backend has to be added here by hand to be checked.
        const std::pair<const char*, bool> others[] = {
            {"backlight", b.backlight != nullptr},     {"compositing", b.compositing != nullptr},
            {"panel", b.panel != nullptr},             {"virtualDisplays", b.virtualDisplays != nullptr},
            {"tablets", b.tablets != nullptr},         {"pointer", b.pointer != nullptr},
            {"power", b.power != nullptr},             {"lightSensor", b.lightSensor != nullptr},
            {"color", b.color != nullptr},             {"events", b.events != nullptr},
            {"keys", b.keys != nullptr},               {"i2c", b.i2c != nullptr},
            {"systemInfo", b.systemInfo != nullptr},   {"privileged", b.privileged != nullptr},
            {"overrides", b.overrides != nullptr},     {"capture", b.capture != nullptr},
            {"extendedRange", b.extendedRange != nullptr}, {"audio", b.audio != nullptr},
            {"windows", b.windows != nullptr},         {"applications", b.applications != nullptr},
            {"appearance", b.appearance != nullptr},   {"colorProfiles", b.colorProfiles != nullptr},
        };
        for (const auto& [slot, made] : others) EXPECT_FALSE(made) << slot;
    }
}

// With x11 chosen by name and no server on the display, the result must hold a null backend, not
// the simulated one in its place.
TEST_F(WatcherBackendTest, X11AskedForWhereNoServerAnswersGivesNoBackend) {
    const ScopedVariable chosen("VISTREL_BACKEND", std::string("x11"));
    const ScopedVariable display("DISPLAY", std::string(":4242"));
    EXPECT_FALSE(os::startWatcherBackend().backend);
}

} // namespace
