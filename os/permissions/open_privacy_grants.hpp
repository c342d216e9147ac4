#pragma once
// Privacy grants on a system that has none (X11): everything is allowed, so both grants
// read as given, a request succeeds at once and there is no settings page to open. Window
// lists are unavailable here; a backend that can read them (the X11 one) overrides
// frontmostProcess() and windows().

#include "os/permissions/privacy_grants.hpp"

namespace vistrel::os {

class OpenPrivacyGrants : public PrivacyGrants {
public:
    bool isGranted(Grant) const override { return true; }
    bool request(Grant) override { return true; }
    bool openSettings(Grant) override { return false; }
    std::optional<int> frontmostProcess() const override { return std::nullopt; }
    std::vector<WindowDescription> windows(int) const override { return {}; }
};

} // namespace vistrel::os
