#pragma once
// The screen as the program sees it, built on the raw RandR picture: online displays are the
// outputs that show a picture (hold a CRTC with a mode), the primary output is the main
// display, coordinates are moved so that the main display's top-left corner is (0, 0), and
// outputs that show the same rectangle mirror the one the program made their source, else
// the main display, else the first of them.
//
// Keeps the snapshot until an X event or a change of our own makes it stale, turns RandR
// events into display notices by comparing what the program saw before and after, and
// remembers where an output was when the program switched it off.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QObject;

#include "core/common/geometry.hpp"
#include "os/display/subscription.hpp"
#include "os/display/types.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"

namespace vistrel::os::x11 {

class RandrScreen {
public:
    explicit RandrScreen(std::shared_ptr<Connection> connection);
    ~RandrScreen();
    RandrScreen(const RandrScreen&) = delete;
    RandrScreen& operator=(const RandrScreen&) = delete;

    Connection& connection() { return *connection_; }
    const std::shared_ptr<Connection>& sharedConnection() const { return connection_; }

    // The present picture; read again when stale. Nothing when the server does not answer.
    const RandrSnapshot* snapshot();
    // Forgets the snapshot (after a change of our own).
    void invalidate() { stale_ = true; }
    // After a change of our own that was applied: the screen is as the change left it, and
    // the server's notices that carry the change's serials tell nothing new, so they are
    // published without reading the screen again.
    void changed(AppliedLayout applied);

    // Online outputs (showing a picture), server order, at most 16.
    std::vector<DisplayId> online();
    // Connected outputs, also those switched off, server order.
    std::vector<DisplayId> connected();
    std::optional<DisplayId> mainDisplay();
    std::optional<DisplayFacts> facts(DisplayId id);
    // The root-window position of the main display's top-left corner: program
    // coordinates are root coordinates less this.
    Point mainRootOrigin();
    // The CRTC of an online output; 0 when it has none.
    std::uint32_t crtcOf(DisplayId id);

    Subscription observe(std::function<void(const DisplayNotice&)> listener);

    // Where an output was (program coordinates at the time) when the program switched it off.
    struct SwitchedOff {
        std::uint32_t mode = 0;
        Point origin;
        std::uint16_t rotation = 1;
    };
    std::map<DisplayId, SwitchedOff>& switchedOff() { return switchedOff_; }
    // Which output the program made show which other's picture (mirror -> source): of
    // outputs showing the same rectangle, the source is the master while both still do.
    std::map<DisplayId, DisplayId>& mirrors() { return mirrors_; }

    // Compares the present facts with those last seen and notifies the listeners of every
    // difference. Called after each burst of RandR events.
    void publishChanges();

private:
    struct View {
        std::map<DisplayId, DisplayFacts> facts;
        std::vector<DisplayId> order;
        std::optional<DisplayId> main;
    };
    View buildView();
    // The view of the present snapshot, built once per snapshot.
    const View& view();

    std::shared_ptr<Connection> connection_;
    std::optional<RandrSnapshot> snapshot_;
    std::set<std::uint32_t> edidChanged_; // outputs whose EDID the next read asks for again
    // The serials of the last change of our own; notices within them are its echo.
    unsigned long echoFirst_ = 0;
    unsigned long echoLast_ = 0;
    bool isEcho(unsigned long serial) const { return echoLast_ != 0 && serial >= echoFirst_ && serial <= echoLast_; }
    void markQueueChecked();

    bool stale_ = true;
    bool queueChecked_ = false;         // the socket was looked at in this turn of the loop
    std::unique_ptr<QObject> turn_;     // context of the end-of-turn reset
    bool probed_ = false;
    int queuedAtRead_ = 0;
    std::optional<View> view_;
    View seen_;
    std::shared_ptr<ListenerList<const DisplayNotice&>> listeners_;
    std::shared_ptr<void> eventHandle_;
    std::shared_ptr<void> batchHandle_;
    bool randrEventSeen_ = false;
    std::map<DisplayId, SwitchedOff> switchedOff_;
    std::map<DisplayId, DisplayId> mirrors_;
};

// Built-in panels by connector name: eDP, LVDS, DSI.
bool isBuiltInConnector(const std::string& connector);

} // namespace vistrel::os::x11
