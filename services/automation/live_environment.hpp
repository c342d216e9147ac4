#pragma once
// The router's environment over the running program's services: the display registry,
// the settings model, the private display services and the safety service. Services this
// build does not have yet stay absent, so their names answer the router's unknown-name
// errors.

namespace vistrel {

// Installs the live environment for AutomationRouter (once; later calls do nothing).
// Main thread, after the display services have been created.
void installLiveAutomationEnvironment();

} // namespace vistrel
