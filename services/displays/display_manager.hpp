#pragma once
// The registry of the displays connected right now, their profiles, and the ordered change
// handlers through which every display service learns of a change.
//
// Display-change notices and system wake are coalesced into one pending refresh that runs
// 0.2 s after the last reconfiguration notice (1.5 s after a wake); it rebuilds the list,
// publishes it when it differs (displaysChanged), then calls every change handler in
// registration order with the woke flag. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/displays/display_info.hpp"
#include "core/model/display_profile.hpp"
#include "core/store/display_store.hpp"
#include "core/common/save_state.hpp"
#include "os/display/subscription.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/refresh_timer.hpp"

namespace vistrel {

class DisplayManager : public QObject {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(bool woke)>;

    static constexpr std::chrono::milliseconds kNoticeDelay{200};
    static constexpr std::chrono::milliseconds kWakeDelay{1500};

    // `store` none: profiles live in memory only. `timer` null: a QTimer.
    DisplayManager(std::shared_ptr<DisplayFeatures> apis, std::optional<DisplayStore> store,
                   std::unique_ptr<RefreshTimer> timer = nullptr, QObject* parent = nullptr);
    ~DisplayManager() override;

    // Once: loads every stored profile, refreshes, and starts following display changes
    // and system wake. Later calls do nothing.
    void start();
    bool isStarted() const { return started_; }

    // The online displays in the system's order; empty until start().
    const std::vector<DisplayInfo>& displays() const { return displays_; }
    // Every stored profile by display key, also of displays not connected.
    const std::map<std::string, DisplayProfile, std::less<>>& profiles() const { return profiles_; }

    // Appends a change handler; handlers are never removed. A handler that belongs to an
    // object should hold it weakly and do nothing once it is gone.
    // `name` says whose handler it is (the service's class name), for the pipeline check.
    void appendChangeHandler(ChangeHandler handler, std::string name = {});
    std::size_t changeHandlerCount() const { return onChange_.size(); }
    const std::vector<std::string>& changeHandlerNames() const { return changeHandlerNames_; }

    // Rebuilds the list now and publishes it when it differs. Calls no handler and leaves
    // the woke flag alone.
    void refresh();

    std::optional<DisplayInfo> display(DisplayId id) const;
    // Exact, case-sensitive key match.
    std::optional<DisplayInfo> display(std::string_view key) const;
    // The first non-mirroring display under the pointer, else the main display, else none.
    std::optional<DisplayInfo> displayUnderPointer() const;
    // The online display identifiers as the system lists them, at most 16.
    std::vector<std::uint32_t> onlineDisplays() const;

    // The display's stored profile (its own key, else its 18-character plain key), else a
    // fresh profile (not stored).
    DisplayProfile profile(const DisplayInfo& display) const;
    // Applies `change` to the display's profile; when the result differs from what is held
    // under the display's own key, publishes it (profilesChanged) and saves it there. False
    // when the database refused it (held for this run only; see saveFailed()).
    bool updateProfile(const DisplayInfo& display, const std::function<void(DisplayProfile&)>& change);

    // What the notices do; public for the wiring and for tests.
    void noticeReceived(const os::DisplayNotice& notice);
    void systemWoke();
    void scheduleRefresh(std::chrono::milliseconds delay);
    bool wokeSinceRefresh() const { return wokeSinceRefresh_; }
    bool hasPendingRefresh() const { return timer_->isPending(); }

    const std::shared_ptr<DisplayFeatures>& features() const { return features_; }
    // The display store the registry saves profiles in; none without a database. Other
    // display services load their tables from the same store.
    const std::optional<DisplayStore>& store() const { return store_; }

    // One write to the display store, `what` naming the record for the log ("stream").
    // A refused write is logged and counted, and saveFailed() holds until a later write
    // goes through; false then. Without a database nothing is written: true.
    bool write(std::string_view what, const std::function<void(const DisplayStore&)>& change);
    bool saveFailed() const { return saves_.failed(); }
    std::uint64_t refusedWrites() const { return saves_.refusals(); }

signals:
    void displaysChanged();
    void profilesChanged();
    void saveFailedChanged();

private:
    struct Described {
        DisplayIdentity identity;
        DisplayKind kind = DisplayKind::external;
        std::string name;
    };
    Described describe(DisplayId id, const os::DisplayFacts& facts) const;
    void runScheduledRefresh();

    std::shared_ptr<DisplayFeatures> features_;
    std::optional<DisplayStore> store_;
    std::unique_ptr<RefreshTimer> timer_;
    SaveState saves_;

    std::vector<DisplayInfo> displays_;
    std::map<std::string, DisplayProfile, std::less<>> profiles_;
    std::vector<ChangeHandler> onChange_;
    std::vector<std::string> changeHandlerNames_;
    bool started_ = false;
    bool wokeSinceRefresh_ = false;
    os::Subscription displayNotices_;
    os::Subscription systemEvents_;
};

} // namespace vistrel
