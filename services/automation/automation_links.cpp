/*
 * Filters incoming links by scheme and host and turns each kept one into a command for the runner.
 * Until servicesStarted is called, kept links collect in pending_. That call drains the queue
 * through run, the same path later links take directly.
 */
#include "services/automation/automation_links.hpp"

#include "core/command/url.hpp"
#include "core/common/log.hpp"

namespace vistrel {

AutomationLinks::AutomationLinks(CommandRunner& runner, const AutomationSwitch& automation)
    : runner_(runner), automation_(automation) {}

bool AutomationLinks::accepts(const std::string& link) {
    auto url = Url::parse(link);
    return url && url->scheme == "vistrel" && url->host == "display";
}

void AutomationLinks::receive(const std::vector<std::string>& links) {
    std::vector<std::string> kept;
    for (const auto& link : links)
        if (accepts(link)) kept.push_back(link);
    if (started_) {
        run(kept);
    } else {
        pending_.insert(pending_.end(), kept.begin(), kept.end());
    }
}

bool AutomationLinks::servicesStarted() {
    // Set before the queue runs, so a link that comes in while run is working is run directly
    // instead of joining a queue nobody drains again.
    started_ = true;
    const bool hadLinks = !pending_.empty();
    auto links = std::move(pending_);
    pending_.clear();
    run(links);
    return hadLinks;
}

void AutomationLinks::run(const std::vector<std::string>& links) {
    if (links.empty()) return;
    if (!automation_.automationOn()) return;
    for (const auto& link : links) {
        // Each link has its own try, so one that does not parse leaves those after it to run.
        try {
            const DisplayCommand command = DisplayCommand::fromUrl(link);
            log::info(log::Area::automation, "link: %s", std::string(verbName(command.verb)));
            (void)runner_.run(command);
        } catch (const DisplayCommand::ParseError&) {
            // a link that does not parse is skipped without a message
        }
    }
}

} // namespace vistrel
