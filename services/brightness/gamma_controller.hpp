#pragma once
// The colour tables (gamma ramps) of every display. Keeps per display the software dimming
// level, the picture adjustment and the extended-brightness factor others ask for, composes
// them over the display's own table and writes the result; after a display change it notices
// tables that were reset and writes them again.
//
// A table another program wrote over ours (neither ours nor the display's own) is a
// conflict: it is reported and left alone, since two programs rewriting each other's tables
// only flicker. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QObject>
#include <QTimer>

#include "core/brightness/gamma_table.hpp"
#include "core/records/picture_adjustment.hpp"
#include "os/display/gamma.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class GammaController : public QObject {
    Q_OBJECT
public:
    using Channels = GammaTable::Channels;

    // Tables written within this of each other count as the same (16-bit rounding, and
    // samples above 1 that the system reports as 1).
    static constexpr float kMatchTolerance = 0.004f;
    static constexpr std::chrono::milliseconds kReapplyDelay{1000};

    GammaController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, QObject* parent = nullptr);

    // Once: joins the registry's change handlers, which call reapplyAfterReset().
    void start();
    bool isStarted() const { return started_; }

    // Another program writes colour tables over ours.
    bool conflict() const { return conflict_; }

    // The three requests per display. Set or clear an entry, then apply(id).
    const std::map<std::uint32_t, double>& dimming() const { return dimming_; }
    const std::map<std::uint32_t, PictureAdjustment>& pictures() const { return pictures_; }
    const std::map<std::uint32_t, double>& boosts() const { return boosts_; }
    void setDimming(DisplayId id, std::optional<double> level);
    void setPicture(DisplayId id, std::optional<PictureAdjustment> picture);
    void setBoost(DisplayId id, std::optional<double> factor);

    // Display → the table last written.
    const std::map<std::uint32_t, Channels>& written() const { return written_; }
    // A table of ours may be on screen: written, or left on a display that went off since.
    bool tablesOnScreen() const { return !written_.empty() || !leftWritten_.empty(); }

    // Brings the display's table in line with its three requests: writes the composed table,
    // or puts the display's own table back when the composition is neutral.
    void apply(DisplayId id);
    // The picture with its brightness replaced by the dimming and its boost by the factor.
    PictureAdjustment adjustment(DisplayId id) const;
    // After a display change: computes the conflict at once and, a second after the last
    // change, writes every kept display that is not in conflict again. Also retries displays
    // whose table could not be read before.
    void reapplyAfterReset();
    // Drops every request and puts every display's own table back (panic).
    void resetAll();
    // Puts back the own table of every display written to, also of displays switched off
    // since (the system may keep our table for them), keeping the requests: the next
    // apply() writes again.
    void restoreOriginals();
    // Quit: puts back every display's own table and writes nothing from then on, whatever
    // display changes still come in.
    void finish();
    bool isFinished() const { return finished_; }

signals:
    void writtenChanged();
    void conflictChanged();

private:
    bool write(const PictureAdjustment& adjustment, DisplayId id);
    std::optional<Channels> readTable(DisplayId id) const;
    // The display's own table: the one the backend keeps from before our first write, else
    // the one in effect now.
    std::optional<Channels> ownTable(DisplayId id) const;
    std::set<std::uint32_t> conflicting() const;
    void setConflict(bool conflict);
    void reapplyNow();
    void restore(DisplayId id);

    DisplayManager& manager_;
    std::shared_ptr<os::Backend> backend_;
    bool conflict_ = false;
    std::map<std::uint32_t, double> dimming_;
    std::map<std::uint32_t, PictureAdjustment> pictures_;
    std::map<std::uint32_t, double> boosts_;
    std::map<std::uint32_t, Channels> bases_;
    std::map<std::uint32_t, Channels> written_;
    Channels scratch_; // the composed table, reused across writes
    // Displays that went off with a table of ours: the system may still show it when they
    // come back.
    std::set<std::uint32_t> leftWritten_;
    bool started_ = false;
    bool finished_ = false;
    QTimer pendingReapply_;
};

} // namespace vistrel
