#include "core/common/log.hpp"
#include "core/common/log_stderr.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>

namespace vistrel::log {

std::string_view levelName(Level level) {
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::notice: return "notice";
    case Level::error: return "error";
    case Level::fault: return "fault";
    }
    return "info";
}

namespace {
std::atomic<Level> stderrMinimum{Level::debug};
} // namespace

void setStderrMinimum(Level level) { stderrMinimum.store(level, std::memory_order_relaxed); }

Store& Store::shared() {
    // Never destroyed: threads that outlive main (the DDC executor, the bus link) may still
    // log while the process runs its exit handlers.
    static Store* const store = new Store;
    return *store;
}

std::uint64_t Store::append(Level level, std::string message) {
    Entry entry;
    entry.level = level;
    entry.message = std::move(message);
    entry.unixMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    {
        std::lock_guard lock(mutex_);
        entry.sequence = next_++;
        // Rings: however many commands run, the oldest lines of the same kind make room.
        auto& ring = level == Level::debug ? debugEntries_ : entries_;
        if (ring.size() >= (level == Level::debug ? kDebugCapacity : kCapacity)) ring.pop_front();
        ring.push_back(entry);
        if (mirror_ && level >= stderrMinimum.load(std::memory_order_relaxed)) {
            std::fprintf(stderr, "%s[%s] %s: %s\n", std::string(kSubsystem).c_str(), std::string(kCategory).c_str(),
                         std::string(levelName(level)).c_str(), entry.message.c_str());
        }
    }
    return entry.sequence;
}

std::vector<Entry> Store::since(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    // Each ring is in sequence order: take what follows `after` from both, merged.
    const auto newer = [after](const std::deque<Entry>& ring) {
        return std::partition_point(ring.begin(), ring.end(), [after](const Entry& e) { return e.sequence <= after; });
    };
    std::vector<Entry> out;
    const auto lines = newer(entries_);
    const auto debugLines = newer(debugEntries_);
    out.reserve(static_cast<std::size_t>((entries_.end() - lines) + (debugEntries_.end() - debugLines)));
    std::merge(lines, entries_.end(), debugLines, debugEntries_.end(), std::back_inserter(out),
               [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
    return out;
}

std::uint64_t Store::lastSequence() const {
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

void Store::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    debugEntries_.clear();
}

void Store::setMirrorToStderr(bool on) {
    std::lock_guard lock(mutex_);
    mirror_ = on;
}

} // namespace vistrel::log
