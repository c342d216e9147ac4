#pragma once
// Saved arrangements per set of displays. For now it loads the saved layouts (as the stored
// JSON documents) and takes its place among the change handlers; protection and restoring
// come with the layout subsystem.

#include <map>
#include <string>

#include <QObject>

#include <nlohmann/json.hpp>

#include "services/displays/display_manager.hpp"

namespace vistrel {

class LayoutGuard : public QObject {
    Q_OBJECT
public:
    static LayoutGuard& shared();
    explicit LayoutGuard(DisplayManager& manager, QObject* parent = nullptr);

    // Once: loads every saved layout (none without a store or when the load fails) and joins
    // the change handlers (the ninth), which call check().
    void start();
    bool isStarted() const { return started_; }

    // Display-set signature → the saved layout's JSON document, as stored.
    const std::map<std::string, nlohmann::json>& layouts() const { return layouts_; }
    // The layout-protection check after a display change.
    void check();
    std::size_t checks() const { return checks_; }

private:
    DisplayManager& manager_;
    std::map<std::string, nlohmann::json> layouts_;
    std::size_t checks_ = 0;
    bool started_ = false;
};

// Loads every document of a display-store table that parses as JSON (the others are
// skipped, as the store does for records). Empty without a store or when the load fails.
std::map<std::string, nlohmann::json> loadDocuments(const std::optional<DisplayStore>& store, DisplayStore::Table table);

} // namespace vistrel
