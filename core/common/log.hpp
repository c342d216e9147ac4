#pragma once
// The program's one logger: subsystem "com.qelvora.vistrel", category "displays".
// Every entry gets a sequence number and is kept in an in-process store the log
// window reads; each is mirrored to stderr unless the mirror is switched off.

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

struct Entry {
    std::uint64_t sequence = 0;
    std::int64_t unixMillis = 0;
    Level level = Level::info;
    std::string message;
};

// The in-process store. Thread-safe: the DDC executor logs from its own thread.
class Store {
public:
    static Store& shared();

    std::uint64_t append(Level level, std::string message);
    // Entries with a sequence number greater than `after`, oldest first.
    std::vector<Entry> since(std::uint64_t after) const;
    std::vector<Entry> all() const { return since(0); }
    std::uint64_t lastSequence() const;
    void clear();

    void setMirrorToStderr(bool on);

    // The lines kept (the log window shows the last 2,000 of them). Debug lines (every
    // command run, thousands a second under load) have a ring of their own, so a burst of
    // commands never pushes an info line or a problem out of the window's history.
    static constexpr std::size_t kCapacity = 4000;
    static constexpr std::size_t kDebugCapacity = 1000;

private:
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::deque<Entry> debugEntries_;
    std::uint64_t next_ = 1;
    bool mirror_ = true;
};

// printf-style placeholders rendered as plain text: write("display %u switched off", id).
template <typename... Args>
void write(Level level, std::string_view format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        Store::shared().append(level, std::string(format));
    } else {
        Store::shared().append(level, fmt::sprintf(format, args...));
    }
}

template <typename... Args> void debug(std::string_view f, const Args&... a) { write(Level::debug, f, a...); }
template <typename... Args> void info(std::string_view f, const Args&... a) { write(Level::info, f, a...); }
template <typename... Args> void notice(std::string_view f, const Args&... a) { write(Level::notice, f, a...); }
template <typename... Args> void error(std::string_view f, const Args&... a) { write(Level::error, f, a...); }
template <typename... Args> void fault(std::string_view f, const Args&... a) { write(Level::fault, f, a...); }

} // namespace vistrel::log
