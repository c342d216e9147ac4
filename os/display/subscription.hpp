#pragma once
// Change notices from the os/ layer.
//
// Threading contract (every os/ interface that takes a listener follows it):
//  - Listeners are called on the main thread, the thread that runs the Qt event loop.
//  - A backend never calls a listener from inside one of its own operations: changes the
//    program makes itself (a completed configuration, a written brightness) and changes made
//    by other programs are both delivered later, from the event loop. Listeners may therefore
//    call back into the backend freely.
//  - A listener stays registered while its Subscription lives; destroying the Subscription
//    (or calling reset()) removes it. Subscriptions must be destroyed on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vistrel::os {

// Keeps a listener registered until destroyed. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }
    // Keeps the listener for the rest of the process (nothing removes it).
    void release() { cancel_ = {}; }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// A list of listeners for backends to keep. Main thread only. A listener removed while the
// list is being notified is not called afterwards; one added during notification waits for
// the next notice.
template <typename... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    std::uint64_t add(Listener listener) {
        auto id = ++lastId_;
        listeners_.emplace(id, std::move(listener));
        return id;
    }
    void remove(std::uint64_t id) { listeners_.erase(id); }
    bool empty() const { return listeners_.empty(); }
    std::size_t size() const { return listeners_.size(); }

    void notify(const Args&... args) {
        std::vector<std::uint64_t> ids;
        ids.reserve(listeners_.size());
        for (const auto& entry : listeners_) ids.push_back(entry.first);
        for (auto id : ids) {
            auto it = listeners_.find(id);
            if (it == listeners_.end()) continue;
            auto listener = it->second; // a copy: the listener may remove itself
            listener(args...);
        }
    }

private:
    std::map<std::uint64_t, Listener> listeners_; // ordered by id = registration order
    std::uint64_t lastId_ = 0;
};

// Adds `listener` to a shared list and gives the Subscription that removes it again. The
// Subscription holds the list weakly, so it may outlive the backend.
template <typename... Args>
Subscription subscribe(const std::shared_ptr<ListenerList<Args...>>& list,
                       typename ListenerList<Args...>::Listener listener) {
    if (!list || !listener) return {};
    auto id = list->add(std::move(listener));
    std::weak_ptr<ListenerList<Args...>> weak = list;
    return Subscription([weak, id] {
        if (auto strong = weak.lock()) strong->remove(id);
    });
}

} // namespace vistrel::os
