#include "services/layout/layout_guard.hpp"

#include "core/common/json.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

std::map<std::string, nlohmann::json> loadDocuments(const std::optional<DisplayStore>& store, DisplayStore::Table table) {
    std::map<std::string, nlohmann::json> documents;
    if (!store) return documents;
    try {
        for (auto& [key, text] : store->loadTexts(table))
            if (auto value = json::parse(text)) documents.emplace(key, std::move(*value));
    } catch (const std::exception&) {
        documents.clear(); // runs on with nothing loaded
    }
    return documents;
}

LayoutGuard& LayoutGuard::shared() {
    static auto* guard = new LayoutGuard(DisplayManager::shared());
    return *guard;
}

LayoutGuard::LayoutGuard(DisplayManager& manager, QObject* parent) : QObject(parent), manager_(manager) {}

void LayoutGuard::start() {
    if (started_) return;
    started_ = true;
    layouts_ = loadDocuments(manager_.store(), DisplayStore::Table::layout);
    appendWeakChangeHandler(manager_, this, [](LayoutGuard& self, bool) { self.check(); });
}

void LayoutGuard::check() { ++checks_; }

} // namespace vistrel
