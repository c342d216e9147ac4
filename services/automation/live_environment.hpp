#pragma once
// The router's environment over the running program's services: the display registry,
// the settings model, the private display services and the safety service. Services this
// build does not have yet stay absent, so their names answer the router's unknown-name
// errors.

namespace vistrel {

// Installs the live environment for AutomationRouter. AutomationServer::shared() does so
// when the bootstrap first reaches it; installing again changes nothing. Main thread.
void installLiveAutomationEnvironment();

} // namespace vistrel
