#pragma once
// Feeds the automation server from the settings model. Every change of any setting is
// passed on, not only of the three the server follows: the server then brings its
// endpoints in line again, which is also how a command socket or HTTP listener that
// failed to open (a busy port, a missing runtime folder) is tried again.

#include "services/automation/automation_links.hpp"
#include "services/automation/automation_server.hpp"

namespace vistrel {

class SettingsViewModel;

class SettingsModelAutomationSource final : public AutomationSettingsSource, public AutomationSwitch {
    Q_OBJECT
public:
    explicit SettingsModelAutomationSource(SettingsViewModel& model, QObject* parent = nullptr);
    AutomationSettings settings() const override;
    bool automationOn() const override { return settings().automation; }

private:
    SettingsViewModel& model_;
};

} // namespace vistrel
