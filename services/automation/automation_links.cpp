#include "services/automation/automation_links.hpp"

#include "core/command/url.hpp"

namespace vistrel {

AutomationLinks::AutomationLinks(CommandRunner runner, std::function<bool()> automationOn)
    : runner_(std::move(runner)), automationOn_(std::move(automationOn)) {}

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
    started_ = true;
    const bool hadLinks = !pending_.empty();
    auto links = std::move(pending_);
    pending_.clear();
    run(links);
    return hadLinks;
}

void AutomationLinks::run(const std::vector<std::string>& links) {
    if (links.empty()) return;
    if (!automationOn_ || !automationOn_()) return;
    for (const auto& link : links) {
        try {
            (void)runner_(DisplayCommand::fromUrl(link));
        } catch (const DisplayCommand::ParseError&) {
            // a link that does not parse is skipped without a message
        }
    }
}

} // namespace vistrel
