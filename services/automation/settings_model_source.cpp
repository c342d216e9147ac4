/*
 * Answers each settings() call by reading the model afresh, keeping no copy here, and turns the
 * model's settingsChanged signal into the source's own changed signal for its listeners.
 */
#include "services/automation/settings_model_source.hpp"

#include "services/settings/settings_view_model.hpp"

namespace vistrel {

SettingsModelAutomationSource::SettingsModelAutomationSource(SettingsViewModel& model, QObject* parent)
    : AutomationSettingsSource(parent), model_(model) {
    connect(&model_, &SettingsViewModel::settingsChanged, this, &AutomationSettingsSource::changed);
}

AutomationSettings SettingsModelAutomationSource::settings() const {
    const AppSettings& s = model_.settings();
    return {s.displaysAutomation, s.displaysHTTPEnabled, s.displaysHTTPPort};
}

} // namespace vistrel
