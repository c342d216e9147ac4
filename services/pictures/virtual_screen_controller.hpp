#pragma once
// Virtual screens. For now it loads the stored virtual screens (as their JSON documents),
// keeps the connected ones and takes its place among the change handlers; making screens
// from their specifications comes with the picture and virtual-screen subsystem.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QObject>

#include <nlohmann/json.hpp>

#include "os/display/virtual_displays.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class VirtualScreenController : public QObject {
    Q_OBJECT
public:
    static VirtualScreenController& shared();
    explicit VirtualScreenController(DisplayManager& manager, QObject* parent = nullptr);

    // Once: loads the stored screens, joins the change handlers (the tenth), which call
    // checkHeadless(), then calls checkHeadless().
    void start();
    bool isStarted() const { return started_; }

    // Identifier (upper-case UUID text) → stored document.
    const std::map<std::string, nlohmann::json>& screens() const { return screens_; }
    // Identifier → display id of the connected virtual display. Not empty: screens connected.
    std::map<std::string, std::uint32_t> connected() const;
    // Keeps a virtual display the caller made for a screen until disconnected.
    void adopt(const std::string& screen, std::unique_ptr<os::VirtualDisplay> display);
    void disconnectAll();
    void checkHeadless();

signals:
    void connectedChanged();

private:
    DisplayManager& manager_;
    std::map<std::string, nlohmann::json> screens_;
    std::map<std::string, std::unique_ptr<os::VirtualDisplay>> displays_;
    bool started_ = false;
};

} // namespace vistrel
