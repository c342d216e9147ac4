#include "services/ddc/ddc_controller.hpp"

#include "os/ddc/i2c_ports.hpp"
#include "services/ddc/ddc_ports.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

DDCController& DDCController::shared() {
    static auto* controller =
        new DDCController(DisplayManager::shared(), DisplayManager::shared().apis()->backendPointer(), &DDCService::shared());
    return *controller;
}

DDCController::DDCController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, DDCService* service,
                             QObject* parent)
    : QObject(parent), manager_(manager), backend_(std::move(backend)), service_(service) {}

void DDCController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](DDCController& self, bool) { self.rediscover(); });
    rediscover();
}

void DDCController::rediscover() {
    std::vector<os::I2CPort> ports;
    if (backend_ && backend_->i2c) ports = backend_->i2c->externalPorts();
    transports_ = ddc::matchTransports(manager_.displays(), ports);
    if (service_) service_->setTransports(transports_);
    std::set<std::uint32_t> available;
    for (const auto& [display, transport] : transports_)
        if (transport) available.insert(display);
    if (available != available_) {
        available_ = std::move(available);
        emit availableChanged();
    }
}

std::optional<std::vector<std::uint8_t>> DDCController::edid(const DisplayInfo& display) const {
    auto it = transports_.find(display.id);
    if (it == transports_.end() || !it->second) return std::nullopt;
    return it->second->edid();
}

} // namespace vistrel
