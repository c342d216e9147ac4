#pragma once
// The one service that reads and switches display modes.
//
// Mode lists come from the rich mode source when the machine has one (with a way to
// configure modes), else from the public list, and are cached per display until the next
// display change, so every part of the program sees the same modes in the same order.
// A switch is written for the session, then handed to DisplaySafety: Keep writes it
// permanently, Go Back writes the previous mode for the session again. Favourite
// resolutions live in the display's profile. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"

namespace vistrel {

class DisplayManager;
class DisplayFeatures;
class DisplaySafety;
class RiskyWrite;

class ModeController : public QObject {
    Q_OBJECT
public:
    // One display's switch in setTogether().
    struct Change {
        DisplayModeInfo mode;
        DisplayInfo display;
    };

    ModeController(DisplayManager& manager, DisplaySafety& safety, QObject* parent = nullptr);
    ~ModeController() override;

    // Once: the cache empties and the revision advances after every display change. Start
    // it right after DisplayManager::start() so its handler runs first.
    void start();
    bool isStarted() const { return started_; }

    // Advances by 1 after every mode write and every display change (revisionChanged).
    std::uint64_t revision() const { return revision_; }

    // The display's modes, possibly empty; asks the system once between display changes.
    std::vector<DisplayModeInfo> modes(DisplayId display);
    // The mode the display shows now, as an entry of modes(); nothing when unknown.
    std::optional<DisplayModeInfo> current(DisplayId display);
    // Whether the current mode uses the rows beside the camera housing; nothing when the
    // current mode has no notch twin.
    std::optional<bool> showsNotch(const DisplayInfo& display);

    // Switches for the session and asks for confirmation. True when the new mode is on
    // screen (for now); false for the mode already current, no current mode or a failed write.
    bool set(const DisplayModeInfo& mode, const DisplayInfo& display);
    // Switches several displays under one confirmation (`title` already localized);
    // `willRevert` runs before the previous modes are written back. True when at least one
    // display was switched.
    bool setTogether(const std::vector<Change>& changes, const QString& title, std::function<void()> willRevert);

    // Switches to the favourite at `index` (nearest the current refresh rate, else 60 Hz).
    void setFavorite(int index, const DisplayInfo& display);
    // Adds the resolution at the end of the favourites, or removes its first entry.
    void toggleFavorite(const DisplayResolution& resolution, const DisplayInfo& display);
    bool isFavorite(const DisplayResolution& resolution, const DisplayInfo& display) const;

    // The mode of `display` that shows text as big as `reference` does now, within
    // `tolerance` (a fraction of the ideal width); nothing when there is none.
    std::optional<DisplayModeInfo> textSizeMatch(const DisplayInfo& display, const DisplayInfo& reference,
                                                 double tolerance);

    // Writes a mode in one configuration; permanently or for the session. True when the
    // configuration completed. A mode that is not among the display's modes now is refused.
    // `origins`: where displays stand after the change (a revert puts every origin back,
    // whatever the new size made the neighbours do).
    // Only a step DisplaySafety runs may write (`leave`).
    bool write(const DisplayModeInfo& mode, DisplayId display, bool permanently, const RiskyWrite& leave,
               const std::map<std::uint32_t, Point>& origins = {});
    // Whether `display` shows `mode` now. A keep step makes lasting only the mode still on
    // screen: one a later change replaced is never written again.
    bool showing(const DisplayModeInfo& mode, DisplayId display);
    // Where every display that shows its own picture stands now.
    std::map<std::uint32_t, Point> origins() const;
    // The public mode list as DisplayModeInfo.
    std::vector<DisplayModeInfo> publicModes(DisplayId display);

    // The name shown in titles: the profile's name, else the system's.
    std::string shownName(const DisplayInfo& display) const;

signals:
    void revisionChanged();

private:
    bool hasRichModes() const;
    void advanceRevision();
    DisplayFeatures& features() const;

    DisplayManager& manager_;
    DisplaySafety& safety_;
    std::uint64_t revision_ = 0;
    std::map<std::uint32_t, std::vector<DisplayModeInfo>> cache_;
    bool started_ = false;
};

} // namespace vistrel
