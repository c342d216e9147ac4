/*
 * Keeps recent log lines in memory and can copy them to stderr. Store::append numbers each entry
 * from one counter and puts it in a bounded ring, one per area for debug lines and a common one
 * for the other levels, so heavy debug output cannot push out the rest. Store::since merges the
 * rings back into one sequence. The store's mutex guards rings, counter and mirror flag, while the
 * debug switches and the stderr minimum are atomics outside it.
 */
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
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a level left out.
    return "info";
}

std::string_view categoryName(Area area) {
    switch (area) {
    case Area::displays: return kCategory;
    case Area::ddc: return "ddc";
    case Area::automation: return "automation";
    case Area::layout: return "layout";
    case Area::capture: return "capture";
    }
    return kCategory;
}

namespace {
std::atomic<Level> stderrMinimum{Level::debug};
// One `true` per area: an area added without its own initializer here would start with debug off.
std::array<std::atomic<bool>, kAreaCount> debugOn{true, true, true, true, true};
} // namespace

// Relaxed order is enough, as the flag publishes no other data. append does not consult it.
void setDebugEnabled(Area area, bool on) { debugOn[static_cast<std::size_t>(area)].store(on, std::memory_order_relaxed); }

bool debugEnabled(Area area) { return debugOn[static_cast<std::size_t>(area)].load(std::memory_order_relaxed); }

void setStderrMinimum(Level level) { stderrMinimum.store(level, std::memory_order_relaxed); }

Store& Store::shared() {
    // Never destroyed: threads that outlive main (the DDC executor, the bus link) may still
    // log while the process runs its exit handlers.
    static Store* const store = new Store;
    return *store;
}

std::uint64_t Store::append(Level level, std::string message, Area area) {
    Entry entry;
    entry.level = level;
    entry.area = area;
    entry.message = std::move(message);
    // Taken before the lock, so entries from different threads may carry times slightly out of
    // order; `sequence` is the reliable order.
    entry.unixMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    {
        // Numbering and insertion share one lock, which keeps every ring sorted by sequence; the
        // binary search in since depends on that.
        std::lock_guard lock(mutex_);
        entry.sequence = next_++;
        // Rings: however many commands run, the oldest lines of the same kind make room.
        auto& ring = level == Level::debug ? debugEntries_[static_cast<std::size_t>(area)] : entries_;
        if (ring.size() >= (level == Level::debug ? kDebugCapacity : kCapacity)) ring.pop_front();
        ring.push_back(entry);
        // Printing under the lock keeps stderr in sequence order, though a slow stderr holds up
        // other threads that log. The comparison relies on the order of the Level values.
        if (mirror_ && level >= stderrMinimum.load(std::memory_order_relaxed)) {
            std::fprintf(stderr, "%s[%s] %s: %s\n", std::string(kSubsystem).c_str(), std::string(categoryName(area)).c_str(),
                         std::string(levelName(level)).c_str(), entry.message.c_str());
        }
    }
    return entry.sequence;
}

// With `after` 5, a common ring of 3, 6, 9 and a debug ring of 4, 7 give 6, 9, then 7 appended,
// merged to 6, 7, 9.
std::vector<Entry> Store::since(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    // Each ring is in sequence order: take what follows `after` from each, merged.
    const auto newer = [after](const std::deque<Entry>& ring) {
        return std::partition_point(ring.begin(), ring.end(), [after](const Entry& e) { return e.sequence <= after; });
    };
    const auto bySequence = [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; };
    std::vector<Entry> out(newer(entries_), entries_.end());
    for (const auto& ring : debugEntries_) {
        // An offset rather than an iterator, because the insert may reallocate `out`.
        const auto middle = static_cast<std::ptrdiff_t>(out.size());
        out.insert(out.end(), newer(ring), ring.end());
        std::inplace_merge(out.begin(), out.begin() + middle, out.end(), bySequence);
    }
    return out;
}

// The last number handed out, even if its entry has since been dropped or cleared.
std::uint64_t Store::lastSequence() const {
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

// The counter keeps running, so a position a reader saved earlier still works with since.
void Store::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    for (auto& ring : debugEntries_) ring.clear();
}

void Store::setMirrorToStderr(bool on) {
    std::lock_guard lock(mutex_);
    mirror_ = on;
}

} // namespace vistrel::log
