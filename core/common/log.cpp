#include "core/common/log.hpp"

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
        if (entries_.size() >= kCapacity) {
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(kCapacity / 10));
        }
        entries_.push_back(entry);
        if (mirror_) {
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
    std::vector<Entry> out;
    for (const auto& e : entries_) {
        if (e.sequence > after) out.push_back(e);
    }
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
