#pragma once
// The display services over the dummy server, for the suites that drive them: a scratch
// folder for the preferences, three outputs carrying published monitors, the backend, the
// safety service on the backend's keys and the registry. Each suite starts the services it
// needs on top and stops them before calling TearDown here.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/display_safety.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::test {

class X11ServicesSuite : public XorgSuite {
protected:
    // The application, a scratch folder /tmp/vistrel-x11-<name>-…, and the server reset to
    // three outputs with the monitors `monitors` on them.
    void startServer(const std::string& name, const std::function<std::optional<EdidSpec>(int)>& monitors) {
        coreApplication("test_os_x11");
        log::Store::shared().setMirrorToStderr(false);
        std::string pattern = "/tmp/vistrel-x11-" + name + "-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder = pattern;
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(server.connectOutputs(3));
        const auto published = publishMonitors(server, 3, monitors);
        ASSERT_TRUE(published);
        ids = *published;
    }

    // The backend on the server, the preferences in the folder, the safety service with the
    // backend's keys, and the registry started (refreshed by `timer` when one is given).
    void startRegistry(std::unique_ptr<RefreshTimer> timer = nullptr, std::optional<DisplayStore> store = std::nullopt) {
        backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
        ASSERT_TRUE(backend);
        preferences = std::make_unique<Preferences>(QString::fromStdString(folder + "/preferences.ini"));
        safety = std::make_unique<DisplaySafety>(*preferences, backend->keys);
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::move(store), std::move(timer));
        manager->start();
    }

    void TearDown() override {
        manager.reset();
        safety.reset();
        preferences.reset();
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    std::map<std::string, DisplayId> ids;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    std::unique_ptr<DisplayManager> manager;
};

} // namespace vistrel::test
