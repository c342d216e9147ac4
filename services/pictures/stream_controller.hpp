#pragma once
// Pictures of displays and windows. For now it loads the stored picture configurations (as
// their JSON documents) and takes its place among the change handlers; capture comes with
// the picture subsystem, so nothing ever runs yet.

#include <map>
#include <set>
#include <string>

#include <QObject>

#include <nlohmann/json.hpp>

#include "services/displays/display_manager.hpp"

namespace vistrel {

class StreamController : public QObject {
    Q_OBJECT
public:
    static StreamController& shared();
    explicit StreamController(DisplayManager& manager, QObject* parent = nullptr);

    // Once: loads the stored configurations and joins the change handlers (the eleventh),
    // which call displaysChanged(). Starts no picture.
    void start();
    bool isStarted() const { return started_; }

    const std::map<std::string, nlohmann::json>& configs() const { return configs_; }
    // Identifiers of the running pictures. Not empty: pictures run.
    const std::set<std::string>& running() const { return running_; }
    void displaysChanged();
    void stopAll();

signals:
    void runningChanged();

private:
    DisplayManager& manager_;
    std::map<std::string, nlohmann::json> configs_;
    std::set<std::string> running_;
    bool started_ = false;
};

} // namespace vistrel
