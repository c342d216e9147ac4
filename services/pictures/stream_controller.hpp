#pragma once
// Every stored picture and every running one. Loads the pictures once at start (in name
// order), stores each edit at once, starts and stops pictures, applies an edit to a running
// picture in place or restarts it, keeps the last failure text of each picture, follows
// display changes, keeps pointer hiding in step with the running pictures, and tells the
// safety service when the set of running pictures changes (the panic key is armed while a
// picture runs). Nothing starts at launch. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "core/pictures/filter_chain.hpp"
#include "core/pictures/stream_config.hpp"
#include "os/capture/screen_capture.hpp"
#include "services/displays/display_manager.hpp"
#include "services/pictures/own_picture_windows.hpp"
#include "services/pictures/picture_window.hpp"

namespace vistrel {

class LutCache;
class PanicGuard;
class Permissions;
class PointerHider;
class StreamSession;

class StreamController : public QObject, public OwnPictureWindows {
    Q_OBJECT
public:
    struct Uses {
        DisplayManager& manager;
        Permissions* permissions = nullptr;   // none: the permission counts as granted
        PanicGuard* safety = nullptr;         // told when the running set changes; none: nobody to tell
        std::shared_ptr<os::ScreenCapture> capture;
        PointerHider* pointer = nullptr;      // none: no pointer hiding
        LutSource luts;                       // empty: lutCache's tables
        LutCache* lutCache = nullptr;         // none: no table is read
    };
    explicit StreamController(Uses uses, QObject* parent = nullptr);
    ~StreamController() override;

    // The widgets layer's picture windows; headless windows until it is set.
    void setWindowFactory(PictureWindowFactory factory) { windows_ = std::move(factory); }

    // Once: loads the stored pictures sorted by name and joins the display-change handlers.
    void start();
    bool isStarted() const { return started_; }

    const std::vector<StreamConfig>& configs() const { return configs_; }
    // Pictures with a live session.
    const std::set<Uuid>& running() const { return running_; }
    // The last failure text of a picture (an English key; translate to show it).
    const std::map<Uuid, QString>& failure() const { return failure_; }
    // The lookup tables of the pictures, for the page that shows why a table was not used;
    // null when the controller was handed none.
    LutCache* lutCache() const { return uses_.lutCache; }
    // The live session of a picture, for the page and tests; null when not running.
    StreamSession* session(const Uuid& id) const;

    // A new picture with the defaults, appended (not sorted) and stored; not started, not
    // checked.
    StreamConfig add(StreamConfig::Source source, const std::string& name);
    // Replaces the stored picture with the same id; an invalid picture or an unknown id
    // changes nothing. A running picture takes the change in place, or restarts when its
    // source, target, frame rate, pointer capture or range changed.
    void update(const StreamConfig& config);
    // Stops it, forgets it and removes its row.
    void remove(const Uuid& id);
    void start(const Uuid& id);
    void stop(const Uuid& id);
    void stopAll();
    // The display action "picture window": a running picture of the display in a floating
    // window is stopped; when none runs, the first stored one (a new one named after the
    // display when there is none) is started.
    void toggleWindowPicture(const std::string& displayKey, const std::string& displayName);

    // What the display-change handler runs; public for the wiring and for tests.
    void displaysChanged();

signals:
    void configsChanged();
    void runningChanged();
    void failureChanged();

private:
    void save(const StreamConfig& config);
    void updatePointer();
    void panicKeyChanged();
    void sessionEnded(const Uuid& id, std::optional<QString> text);
    std::vector<Rect> pictureWindowFrames() const override;
    void place(StreamSession& session);
    void retire(std::unique_ptr<StreamSession> session);

    // After the last picture stops, its memory is handed back this much later (its session
    // and window are deleted on a later turn of the loop).
    static constexpr int kReleaseDelayMs = 300;

    Uses uses_;
    PictureWindowFactory windows_;
    std::vector<StreamConfig> configs_;
    std::set<Uuid> running_;
    std::map<Uuid, QString> failure_;
    std::map<Uuid, std::unique_ptr<StreamSession>> sessions_;
    bool started_ = false;
    bool releaseQueued_ = false;
};

} // namespace vistrel
