// libFuzzer harness for links and URLs: "vistrel://display/<verb>?…" as the system hands
// them over, the URL reader beneath, and the link intake that runs them.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/command/display_command.hpp"
#include "core/command/url.hpp"
#include "services/automation/automation_links.hpp"
#include "fuzz/fuzz_check.hpp"

using vistrel::DisplayCommand;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (auto url = vistrel::Url::parse(text)) {
        for (const auto& item : url->queryItems) (void)item.name.size();
    }
    try {
        (void)DisplayCommand::fromUrl(text);
    } catch (const DisplayCommand::ParseError& error) {
        check(!vistrel::describe(error).empty());
    }

    // The intake: only accepted links reach the runner, and only with automation on.
    struct Counting final : vistrel::CommandRunner {
        int ran = 0;
        vistrel::AutomationReply run(const DisplayCommand&) override {
            ++ran;
            return vistrel::AutomationReply{true, "ok"};
        }
    } runner;
    struct On final : vistrel::AutomationSwitch {
        bool automationOn() const override { return true; }
    } automation;
    vistrel::AutomationLinks links(runner, automation);
    const int& ran = runner.ran;
    links.servicesStarted();
    links.receive({text});
    if (ran > 0) check(vistrel::AutomationLinks::accepts(text));
    return 0;
}
