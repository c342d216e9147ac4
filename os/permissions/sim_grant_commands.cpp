/*
 * Registers two control commands that set and read the simulated grants. Each handler takes a lock
 * on a weak reference to the shared grants object and acts on it, the setting one after parsing
 * its JSON. Bad input or a vanished object ends in a ControlError.
 */
#include "os/permissions/sim_grant_commands.hpp"

namespace vistrel::os::sim {

namespace {

using Json = nlohmann::json;

Grant grantArg(const Json& request) {
    const auto it = request.find("grant");
    if (it != request.end() && it->is_string()) {
        if (*it == "accessibility") return Grant::accessibility;
        if (*it == "screenRecording") return Grant::screenRecording;
    }
    throw ControlError("grant: accessibility or screenRecording");
}

// An absent member gives nothing, which leaves that setting alone; one that is present but not a
// boolean, null included, throws.
std::optional<bool> boolArg(const Json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    if (!it->is_boolean()) throw ControlError(std::string(name) + ": true or false");
    return it->get<bool>();
}

} // namespace

void addGrantCommands(ControlCommands& commands, const std::shared_ptr<SimPrivacyGrants>& grants) {
    // The handlers keep only this weak pointer, so registering the commands does not keep the
    // grants alive.
    std::weak_ptr<SimPrivacyGrants> weak = grants;
    const auto live = [weak] {
        auto g = weak.lock();
        if (!g) throw ControlError("the grants are gone");
        return g;
    };
    commands.add("grant", [live](const Json& request) {
        const Grant grant = grantArg(request);
        const auto granted = boolArg(request, "granted");
        const auto onRequest = boolArg(request, "grantOnRequest");
        // Both members are parsed before anything is set, so a bad grantOnRequest leaves granted
        // unapplied too.
        auto g = live();
        if (granted) g->setGranted(grant, *granted);
        if (onRequest) g->setGrantOnRequest(grant, *onRequest);
        return Json();
    });
    commands.add("grants", [live](const Json&) {
        auto g = live();
        return Json{{"accessibility", g->isGranted(Grant::accessibility)},
                    {"screenRecording", g->isGranted(Grant::screenRecording)}};
    });
}

} // namespace vistrel::os::sim
