#pragma once
// Keeps text the same physical size across a display group: when the user changes the
// resolution of a display in a group with text-size matching on, the other members switch
// to the mode that shows text as big, as one change under one confirmation.
//
// It learns of resolution changes from the registry's change handlers and tells changes
// made by others from its own with a ResolutionWatch. While another change waits for
// confirmation it checks again once a second. Main thread only.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/common/geometry.hpp"
#include "core/displays/display_info.hpp"
#include "core/model/resolution_watch.hpp"
#include "core/records/display_group.hpp"


namespace vistrel {

class DisplayManager;
class DisplaySafety;
class ModeController;
class SettingsViewModel;

class TextSizeMatcher : public QObject {
    Q_OBJECT
public:
    static constexpr double kTolerance = 0.1;
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    TextSizeMatcher(DisplayManager& manager, SettingsViewModel& settings, DisplaySafety& safety, ModeController& modes,
                    QObject* parent = nullptr);
    ~TextSizeMatcher() override;

    // Once: records the present sizes and follows display changes. Start it last among
    // the display services.
    void start();
    bool isStarted() const { return started_; }

    // Whether the group's activation rule is met by the displays connected now (virtual
    // displays count only for groups they belong to).
    static bool isActive(const DisplayGroup& group, const std::vector<DisplayInfo>& displays);

    // What the change handler and the retry run; public for tests.
    void displaysChanged();
    void matchWhenSettled();
    void match(const std::string& source);
    std::map<std::string, Size> sizes() const;

    const std::optional<std::string>& waitingSource() const { return waitingSource_; }
    bool isRetrying() const { return retry_ != nullptr; }
    // Shorter waits for tests.
    void setRetryInterval(std::chrono::milliseconds interval) { retryInterval_ = interval; }

private:
    std::string shownName(const DisplayInfo& display) const;

    DisplayManager& manager_;
    SettingsViewModel& settings_;
    DisplaySafety& safety_;
    ModeController& modes_;
    ResolutionWatch watch_;
    std::optional<std::string> waitingSource_;
    QPointer<QTimer> retry_;
    std::chrono::milliseconds retryInterval_ = kRetryInterval;
    bool started_ = false;
};

} // namespace vistrel
