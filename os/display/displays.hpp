#pragma once
// The displays the system has, their facts and their change notices.

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/display/subscription.hpp"
#include "os/display/types.hpp"

namespace vistrel::os {

class Displays {
public:
    virtual ~Displays() = default;

    // The online displays (connected and switched on), in the system's order, at most 16.
    // Empty when the system cannot tell.
    virtual std::vector<DisplayId> online() = 0;

    // Every connected display, also those switched off, in the system's order. Empty when
    // the system cannot tell.
    virtual std::vector<DisplayId> connected() = 0;

    // The facts of one connected display; nothing for an unknown id.
    virtual std::optional<DisplayFacts> facts(DisplayId id) = 0;

    // The main display (the one whose top-left corner is the origin); nothing when there is
    // no online display or the system cannot tell.
    virtual std::optional<DisplayId> mainDisplay() = 0;

    // The next question asks the system afresh instead of answering from what was read
    // before: after a change, what the system settled on, whatever came in between. Nothing
    // to do where nothing is kept between questions.
    virtual void refresh() {}

    // Where the global origin (the main display's top-left corner) lies in the coordinates
    // the window system places windows in: on X11 the main output's position on the root
    // window. (0, 0) where the two agree.
    virtual Point windowSystemOrigin() { return {}; }

    // The display's information dictionary: a JSON object of whatever the system tells
    // about it beyond the facts (on `sim` the rig's "info" plus "IODisplayLocation",
    // "DisplayProductName", "DisplayWeekManufacture", "DisplayYearManufacture"; on X11 only
    // "IODisplayLocation": the EDID travels parsed in the facts). An empty object when
    // unavailable.
    virtual nlohmann::json info(DisplayId id) = 0;

    // Display-reconfiguration notices: one per display and change, as the system reports
    // them (a begin-configuration notice may precede a change). Delivered on the main thread
    // after the change (see subscription.hpp). An empty Subscription when the system offers
    // no notices.
    virtual Subscription observe(std::function<void(const DisplayNotice&)> listener) = 0;
};

} // namespace vistrel::os
