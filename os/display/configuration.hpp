#pragma once
// Configuration transactions: record changes, then complete them all at once.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/common/geometry.hpp"
#include "os/display/types.hpp"

namespace vistrel::os {

// How long a completed configuration lasts.
enum class ConfigScope {
    session,    // until the user logs out (or the display server restarts)
    permanent,  // kept for later sessions where the system can keep it
};

// One open transaction. Each set... call records a change and answers whether it could be
// recorded (false: unknown display, value the display cannot take, operation unsupported).
// Nothing changes on screen until complete() succeeds. Destroying an open transaction
// cancels it.
class ConfigTransaction {
public:
    virtual ~ConfigTransaction() = default;

    // Top-left corner in global points.
    virtual bool setOrigin(DisplayId id, Point origin) = 0;
    // Show `source`'s picture on `id`; nothing ends mirroring of `id`.
    virtual bool setMirror(DisplayId id, std::optional<DisplayId> source) = 0;
    // A mode number from the display's mode lists.
    virtual bool setMode(DisplayId id, std::int64_t modeNumber) = 0;
    // Switch the display on or off (its id stays valid while connected).
    virtual bool setEnabled(DisplayId id, bool enabled) = 0;
    // Degrees clockwise: 0, 90, 180 or 270.
    virtual bool setRotation(DisplayId id, int degrees) = 0;
    // Make `id` the main display (global coordinates move so its corner is (0, 0)).
    virtual bool setMain(DisplayId id) = 0;

    // Applies every recorded change. False when nothing was applied (the transaction is
    // then over; nothing half-applied stays). An empty transaction completes with true.
    virtual bool complete(ConfigScope scope) = 0;
    // Drops every recorded change.
    virtual void cancel() = 0;
};

class Configuration {
public:
    virtual ~Configuration() = default;
    // A new transaction; nullptr when the system cannot configure displays.
    virtual std::unique_ptr<ConfigTransaction> begin() = 0;
};

} // namespace vistrel::os
