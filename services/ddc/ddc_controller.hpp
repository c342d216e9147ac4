#pragma once
// The DDC controller, so far: after every display change it finds the DDC/CI ports of the
// external monitors, matches them to the displays and hands the transports to the DDC
// service. Reading values back and caching them per display come with its own work.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QObject>

#include "core/displays/display_info.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class DDCController : public QObject {
    Q_OBJECT
public:
    static DDCController& shared();
    // `service` null: ports are matched but handed to nobody (tests).
    DDCController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, DDCService* service,
                  QObject* parent = nullptr);

    // Once: joins the change handlers (the fourth), which call rediscover(); then rediscovers.
    void start();
    bool isStarted() const { return started_; }

    // Displays with a working DDC/CI connection.
    const std::set<std::uint32_t>& available() const { return available_; }
    void rediscover();
    // The EDID the display's DDC transport gives; nothing without a transport.
    std::optional<std::vector<std::uint8_t>> edid(const DisplayInfo& display) const;

signals:
    void availableChanged();

private:
    DisplayManager& manager_;
    std::shared_ptr<os::Backend> backend_;
    DDCService* service_;
    DDCService::Transports transports_;
    std::set<std::uint32_t> available_;
    bool started_ = false;
};

} // namespace vistrel
