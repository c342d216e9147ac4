#pragma once
// The program's one logger: subsystem "com.qelvora.vistrel", a category per area (the
// displays in general, DDC, automation, layout, capture). Every entry gets a sequence
// number and is kept in an in-process store the log window reads; each is mirrored to
// stderr unless the mirror is switched off. Debug lines can be switched off per area
// (setDebugEnabled(); the application follows Qt's logging rules, docs/logging.md).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

namespace vistrel::log {

inline constexpr std::string_view kSubsystem = "com.qelvora.vistrel";
inline constexpr std::string_view kCategory = "displays";

enum class Level { debug, info, notice, error, fault };

std::string_view levelName(Level level);

// What a line is about; each is a category of its own with its own debug switch.
enum class Area { displays, ddc, automation, layout, capture };
inline constexpr std::size_t kAreaCount = 5;
inline constexpr std::array<Area, kAreaCount> kAreas{Area::displays, Area::ddc, Area::automation, Area::layout,
                                                     Area::capture};

// "displays", "ddc", "automation", "layout", "capture".
std::string_view categoryName(Area area);

// Whether an area's debug lines are kept (all are at start). Off, they are dropped before
// they are formatted. Thread-safe.
void setDebugEnabled(Area area, bool on);
bool debugEnabled(Area area);

struct Entry {
    std::uint64_t sequence = 0;
    std::int64_t unixMillis = 0;
    Level level = Level::info;
    std::string message;
    Area area = Area::displays;
};

// The in-process store. Thread-safe: the DDC executor logs from its own thread.
class Store {
public:
    static Store& shared();

    std::uint64_t append(Level level, std::string message, Area area = Area::displays);
    // Entries with a sequence number greater than `after`, oldest first.
    std::vector<Entry> since(std::uint64_t after) const;
    std::vector<Entry> all() const { return since(0); }
    std::uint64_t lastSequence() const;
    void clear();

    void setMirrorToStderr(bool on);

    // The lines kept (the log window shows the last 2,000 of them). Debug lines (every
    // command run, thousands a second under load) have a ring per area, so a burst of
    // commands never pushes an info line or a problem out of the window's history, nor
    // another area's debug lines (DDC traffic survives a burst of automation commands).
    static constexpr std::size_t kCapacity = 4000;
    static constexpr std::size_t kDebugCapacity = 1000;

private:
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::array<std::deque<Entry>, kAreaCount> debugEntries_;
    std::uint64_t next_ = 1;
    bool mirror_ = true;
};

// printf-style placeholders rendered as plain text: write("display %u switched off", id).
template <typename... Args>
void write(Area area, Level level, std::string_view format, const Args&... args) {
    if (level == Level::debug && !debugEnabled(area)) return;
    if constexpr (sizeof...(Args) == 0) {
        Store::shared().append(level, std::string(format), area);
    } else {
        Store::shared().append(level, fmt::sprintf(format, args...), area);
    }
}

template <typename... Args>
void write(Level level, std::string_view format, const Args&... args) {
    write(Area::displays, level, format, args...);
}

// The displays in general: log::info("…"); an area of its own: log::debug(log::Area::ddc, "…").
template <typename... Args> void debug(std::string_view f, const Args&... a) { write(Level::debug, f, a...); }
template <typename... Args> void info(std::string_view f, const Args&... a) { write(Level::info, f, a...); }
template <typename... Args> void notice(std::string_view f, const Args&... a) { write(Level::notice, f, a...); }
template <typename... Args> void error(std::string_view f, const Args&... a) { write(Level::error, f, a...); }
template <typename... Args> void fault(std::string_view f, const Args&... a) { write(Level::fault, f, a...); }
template <typename... Args> void debug(Area r, std::string_view f, const Args&... a) { write(r, Level::debug, f, a...); }
template <typename... Args> void info(Area r, std::string_view f, const Args&... a) { write(r, Level::info, f, a...); }
template <typename... Args> void notice(Area r, std::string_view f, const Args&... a) { write(r, Level::notice, f, a...); }
template <typename... Args> void error(Area r, std::string_view f, const Args&... a) { write(r, Level::error, f, a...); }
template <typename... Args> void fault(Area r, std::string_view f, const Args&... a) { write(r, Level::fault, f, a...); }

} // namespace vistrel::log
