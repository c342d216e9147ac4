#pragma once
// Intake of "vistrel://display/<verb>?<settings>" links. Scheme and host are compared
// exactly; links that arrive before the display services have started wait in a queue.
// While "displays_automation" is off every link is dropped without a message, and the
// reply of a link's command is discarded.

#include <string>
#include <vector>

#include "services/automation/command_runner.hpp"

namespace vistrel {

// Whether "displays_automation" is on; the settings implement it.
class AutomationSwitch {
public:
    virtual ~AutomationSwitch() = default;
    virtual bool automationOn() const = 0;
};

class AutomationLinks {
public:
    // `automation` is read when links run. Both outlive the intake.
    AutomationLinks(CommandRunner& runner, const AutomationSwitch& automation);

    // True for a link whose scheme is exactly "vistrel" and host exactly "display".
    static bool accepts(const std::string& link);

    // The links the system handed over: kept ones run at once when the services have
    // started, else they are queued.
    void receive(const std::vector<std::string>& links);
    // Call after the bootstrap; runs the queued links. True when links were queued (the
    // launch then hides the main window instead of showing it).
    bool servicesStarted();

    bool hasPending() const { return !pending_.empty(); }

    // Runs links now: nothing while automation is off; links that do not parse are skipped.
    void run(const std::vector<std::string>& links);

private:
    CommandRunner& runner_;
    const AutomationSwitch& automation_;
    std::vector<std::string> pending_;
    bool started_ = false;
};

} // namespace vistrel
