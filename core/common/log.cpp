#include "core/common/log.hpp"
#include "core/common/log_stderr.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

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
    static Store store;
    return store;
}

std::uint64_t Store::append(Level level, std::string message) {
    Entry entry;
    entry.level = level;
    entry.message = std::move(message);
    entry.unixMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        entry.sequence = next_++;
        // A ring: however many commands run, the oldest lines make room.
        if (entries_.size() >= kCapacity) entries_.pop_front();
        entries_.push_back(entry);
        if (mirror_ && level >= stderrMinimum.load(std::memory_order_relaxed)) {
            std::fprintf(stderr, "%s[%s] %s: %s\n", std::string(kSubsystem).c_str(), std::string(kCategory).c_str(),
                         std::string(levelName(level)).c_str(), entry.message.c_str());
        }
        sink = sink_;
    }
    if (sink) sink(entry);
    return entry.sequence;
}

std::vector<Entry> Store::since(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    // Sequences are consecutive in the ring: find the first wanted one without a scan.
    std::vector<Entry> out;
    if (entries_.empty()) return out;
    const std::uint64_t first = entries_.front().sequence;
    const std::size_t skip = after < first ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(after - first + 1, entries_.size()));
    out.assign(entries_.begin() + static_cast<std::ptrdiff_t>(skip), entries_.end());
    return out;
}

std::uint64_t Store::lastSequence() const {
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

void Store::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void Store::setMirrorToStderr(bool on) {
    std::lock_guard lock(mutex_);
    mirror_ = on;
}

void Store::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

} // namespace vistrel::log
