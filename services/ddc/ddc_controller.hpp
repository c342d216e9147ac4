#pragma once
// DDCController: the main-thread owner of every display's DDC/CI state.
//
//  - After every display change it finds the DDC ports again, matches them to the
//    external monitors and TVs, and hands the transports to the DDC service.
//  - It seeds a cache of control values per display: brightness, contrast and volume
//    read from the monitor (on the DDC executor, never here), else the values saved in the
//    display's profile, then every other saved code.
//  - A control the monitor answers as unsupported (result code 1), or reports with a
//    maximum of 0 (a level that cannot be set), is no control of it: no
//    saved value stands in for it, a change to it is refused (nothing cached, sent or
//    saved) and a value saved for it earlier is dropped at the next save. A monitor that
//    gives no answer at all is not taken at its silence: its saved values stand in.
//  - A change (`set`, `setFraction`) updates the cache at once, queues the write on the
//    DDC service and saves the cache into the profile 0.5 s after the last change (at once
//    when the program quits). The save merges: a saved code the cache does not hold yet
//    (the monitor has not answered its first reads) keeps its saved value.
//
// Two orderings are guarded that a plain "read, then replace the cache" would get wrong:
//  - a value set while a seeding runs is newer than what that seeding read or loaded, so
//    the seeding fills only the codes not set since it began;
//  - seedings of consecutive discoveries may finish out of order, so a seeding that is
//    older than the latest discovery stops and its results are dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QObject>

#include "core/ddc/vcp.hpp"
#include "core/displays/display_info.hpp"
#include "core/model/edid.hpp"
#include "core/model/display_profile.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/refresh_timer.hpp"

namespace vistrel {

class DDCController : public QObject {
    Q_OBJECT
public:
    using Values = std::map<std::uint8_t, VCPValue>;
    // Makes the single-shot timer of one display's delayed save.
    using TimerFactory = std::function<std::unique_ptr<RefreshTimer>()>;

    static constexpr std::chrono::milliseconds kSaveDelay{500};
    // The maximum assumed for a value the monitor never reported (a saved or a new one).
    static constexpr std::uint16_t kAssumedMaximum = 100;

    // `service` null: ports are matched but handed to nobody and nothing is read or written.
    // `timers` empty: Qt timers.
    DDCController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, DDCService* service,
                  TimerFactory timers = {}, QObject* parent = nullptr);
    ~DDCController() override;

    // Once: joins the display-change handlers (each calls rediscover()), then rediscovers.
    void start();
    bool isStarted() const { return started_; }

    // Displays with a matched DDC port.
    const std::set<DisplayId>& available() const { return available_; }
    bool isAvailable(DisplayId display) const { return available_.contains(display); }
    // The cache: display → code byte → value. A display that went away keeps its values.
    const std::map<DisplayId, Values>& values() const { return values_; }

    // Finds and matches the ports again, hands them over and starts a new seeding.
    void rediscover();

    // Caches `value` for `code`, queues the write and schedules the save. Nothing at all
    // happens (false) when the display has no port, its profile switches DDC/CI off, or its
    // monitor answered that it has no such control. The value is not clamped to the maximum.
    bool set(std::uint16_t value, VCPCode code, const DisplayInfo& display);
    // `fraction` (clamped to 0…1) of the cached maximum (100 when none or 0), through set().
    bool setFraction(double fraction, VCPCode code, const DisplayInfo& display);
    // The monitor answered its last reads that it has no such control, or that its
    // maximum is 0.
    bool isUnsupported(VCPCode code, const DisplayInfo& display) const;

    // The cached current value; nothing when none is cached.
    std::optional<std::uint16_t> value(VCPCode code, const DisplayInfo& display) const;
    // The cached value's fraction (0 when its maximum is 0); nothing when none is cached.
    std::optional<double> fraction(VCPCode code, const DisplayInfo& display) const;
    // Whether a value is cached: read from the monitor, saved, or set.
    bool supports(VCPCode code, const DisplayInfo& display) const;
    // What a step starts from: the cached value, else (the monitor has not been read yet) the
    // value saved in the display's profile, with the maximum a saved value is given. Nothing
    // when neither is known: a step must not start from a guess.
    std::optional<VCPValue> known(VCPCode code, const DisplayInfo& display) const;

    // Whether a seeding ran to the end for the display since the start: every read was
    // answered or gave up, so what known() does not hold the monitor does not report.
    bool wasRead(DisplayId display) const { return read_.contains(display); }

    // The EDID through the display's matched port, read when the ports were matched (at each
    // display change); nothing without one or when unreadable.
    std::optional<std::vector<std::uint8_t>> edid(const DisplayInfo& display) const;
    // Its parse, made once as it was read; nothing when there is none or it does not parse.
    std::optional<EDID> parsedEdid(const DisplayInfo& display) const;

    // Applies `change` to the display's DDC settings in its profile and hands the stored
    // result to the DDC service. Neither rediscovers nor seeds again.
    void updateSettings(const DisplayInfo& display, const std::function<void(DDCSettings&)>& change);

    // Runs every pending delayed save now: the program is quitting or the session ends.
    void flushSaves();

    // Diagnostics and tests.
    bool isSeeding() const { return seeding_ != nullptr; }
    bool hasPendingSave(DisplayId display) const;
    std::size_t portCount() const { return portCount_; }

signals:
    void availableChanged();
    // Every set and every seeding, also when nothing changed.
    void valuesChanged(std::uint32_t display);

private:
    struct Seeding;
    void seedNext(const std::shared_ptr<Seeding>& run);
    void readNext(const std::shared_ptr<Seeding>& run);
    void finishDisplay(const std::shared_ptr<Seeding>& run);
    bool current(const std::shared_ptr<Seeding>& run) const { return run == seeding_; }
    void scheduleSave(DisplayId display);
    void save(DisplayId display);

    DisplayManager& manager_;
    std::shared_ptr<os::Backend> backend_;
    DDCService* service_;
    TimerFactory timers_;

    std::set<DisplayId> available_;
    std::map<DisplayId, Values> values_;
    std::map<DisplayId, std::shared_ptr<os::DDCTransport>> ports_;
    // The EDID of each matched port that gave one, and its parse.
    struct PortEdid {
        std::vector<std::uint8_t> bytes;
        std::optional<EDID> parsed;
    };
    std::map<DisplayId, PortEdid> edids_;
    std::map<DisplayId, std::unique_ptr<RefreshTimer>> saveWork_;
    bool started_ = false;
    std::size_t portCount_ = 0;

    // Every set() takes the next number; per display and code the number of its last set.
    std::uint64_t setSerial_ = 0;
    std::map<DisplayId, std::map<std::uint8_t, std::uint64_t>> lastSet_;
    // Codes set since the display's last save ran: the profile does not hold them yet.
    std::map<DisplayId, std::set<std::uint8_t>> unsaved_;
    // Displays whose seeding ran to the end at least once.
    std::set<DisplayId> read_;
    // The codes each monitor answered, at its latest seeding, as not supported.
    std::map<DisplayId, std::set<std::uint8_t>> unsupported_;
    // The seeding of the latest discovery; an older one sees it is no longer current.
    std::shared_ptr<Seeding> seeding_;
};

} // namespace vistrel
