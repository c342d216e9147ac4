#pragma once
// The router's environment over the running program's services: the display registry,
// the settings model, the private display services and the safety service. Services this
// build does not have yet stay absent, so their names answer the router's unknown-name
// errors.

namespace vistrel {

// Installs the live environment for AutomationRouter. The composition root does so as it
// makes the automation server; installing again changes nothing. Main thread.
void installLiveAutomationEnvironment();

} // namespace vistrel
