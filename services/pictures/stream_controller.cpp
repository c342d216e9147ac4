#include "services/pictures/stream_controller.hpp"

#include "services/displays/change_handler.hpp"
#include "services/layout/layout_guard.hpp"

namespace vistrel {

StreamController& StreamController::shared() {
    static auto* controller = new StreamController(DisplayManager::shared());
    return *controller;
}

StreamController::StreamController(DisplayManager& manager, QObject* parent) : QObject(parent), manager_(manager) {}

void StreamController::start() {
    if (started_) return;
    started_ = true;
    configs_ = loadDocuments(manager_.store(), DisplayStore::Table::stream);
    appendWeakChangeHandler(manager_, this, [](StreamController& self, bool) { self.displaysChanged(); });
}

void StreamController::displaysChanged() {}

void StreamController::stopAll() {
    if (running_.empty()) return;
    running_.clear();
    emit runningChanged();
}

} // namespace vistrel
