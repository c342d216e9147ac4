#pragma once
// The simulated machine's privacy grants: both given unless a test or the rig refuses
// them; a request can be set to give the grant at once or to wait for the user (a later
// `setGranted`). Window lists are whatever the test puts there, readable only while
// accessibility is granted.

#include "os/permissions/privacy_grants.hpp"

#include <map>

namespace vistrel::os::sim {

class SimPrivacyGrants : public PrivacyGrants {
public:
    bool isGranted(Grant grant) const override;
    bool request(Grant grant) override;
    bool openSettings(Grant grant) override;
    std::optional<int> frontmostProcess() const override { return frontmost_; }
    std::vector<WindowDescription> windows(int process) const override;

    // --- control ---
    void setGranted(Grant grant, bool granted) { granted_[grant] = granted; }
    // What a request does: give the grant at once (true) or leave it to the user (false).
    void setGrantOnRequest(Grant grant, bool grant_) { grantOnRequest_[grant] = grant_; }
    void setFrontmostProcess(std::optional<int> process) { frontmost_ = process; }
    void setWindows(int process, std::vector<WindowDescription> windows) { windows_[process] = std::move(windows); }

    int requestCount(Grant grant) const;
    int settingsOpenedCount(Grant grant) const;

private:
    std::map<Grant, bool> granted_;
    std::map<Grant, bool> grantOnRequest_;
    std::map<Grant, int> requests_;
    std::map<Grant, int> settingsOpened_;
    std::optional<int> frontmost_;
    std::map<int, std::vector<WindowDescription>> windows_;
};

} // namespace vistrel::os::sim
