// libFuzzer harness for a display's name on its way to the command line's plain messages:
// the name a monitor's EDID gives (the input, its header and base checksum repaired) and a
// name stored in or imported with a display profile (the input again, as the profile's JSON
// name) become the names of two displays; every refusal the command line prints for them
// ("… has no DDC connection", "… can't be rotated", "… has no 1x1 mode") must be text a
// terminal shows as text: no control character, nothing that turns the writing direction.

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/text.hpp"
#include "core/model/display_profile.hpp"
#include "core/model/edid.hpp"
#include "fuzz/edid_repair.hpp"
#include "fuzz/fuzz_check.hpp"
#include "services/automation/automation_router.hpp"
#include "tests/services/automation/fake_environment.hpp"

using namespace vistrel;

namespace {

std::optional<std::string> edidName(const std::uint8_t* data, std::size_t size) {
    if (size < EDID::kBlockSize) return std::nullopt;
    const std::vector<std::uint8_t> repaired = repairedEdid(data, size);
    auto edid = EDID::parse(std::span<const std::uint8_t>(repaired.data(), repaired.size()));
    check(edid.has_value());
    return edid->name;
}

std::optional<std::string> profileName(const std::uint8_t* data, std::size_t size) {
    json::Json document = json::Json::object();
    document["name"] = std::string(reinterpret_cast<const char*>(data), size);
    const auto profile = DisplayProfile::fromJson(document);
    return profile ? profile->name : std::nullopt;
}

AutomationDisplay display(std::uint32_t id, const char* key, std::string systemName,
                          std::optional<std::string> profile) {
    AutomationDisplay d;
    d.id = id;
    d.key = key;
    d.kind = DisplayKind::external;
    d.systemName = std::move(systemName);
    d.profileName = std::move(profile);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fromMonitor = edidName(data, size);
    const auto fromRecord = profileName(data, size);
    if (fromMonitor) check(text::isShownName(*fromMonitor));
    if (fromRecord) check(text::isShownName(*fromRecord));

    testing::FakeEnvironment environment;
    environment.list = {display(1, "k1", fromMonitor.value_or(std::string()), std::nullopt),
                        display(2, "k2", "Display 2", fromRecord)};
    environment.configurationService.fixedOrientation = {1, 2};
    AutomationRouter router(environment);
    for (const char* key : {"key=k1", "key=k2"}) {
        for (const std::vector<std::string>& words : {std::vector<std::string>{"perform", key, "volumeup"},
                                                      std::vector<std::string>{"set", key, "rotation=90"},
                                                      std::vector<std::string>{"set", key, "resolution=1x1"}}) {
            const AutomationReply reply = router.run(DisplayCommand::fromArguments(words));
            check(!reply.ok);
            check(text::isShownName(reply.text));
        }
    }
    return 0;
}
