#pragma once
// One open connection to an X server with the extensions the backend needs.
// X11 headers stay in the .cpp files; this header only forward-declares the display.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace vistrel::os::x11 {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Opens `displayName` (nullptr: $DISPLAY). Nothing when no server answers or the
    // server lacks RandR 1.2.
    static std::shared_ptr<Connection> open(const char* displayName = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* display() const { return display_; }
    std::uint32_t root() const { return root_; }
    int fd() const;
    std::string name() const { return name_; }

    int randrEventBase() const { return randrEventBase_; }

    // Runs `work` with protocol errors trapped instead of ending the process, waits for
    // the server to answer, and returns the first error code seen (0: none).
    // `replied`: the work's last request waited for its reply, so every error it caused has
    // come already and no extra round trip is made.
    enum class Wait { sync, replied };
    int trap(const std::function<void()>& work, Wait wait = Wait::sync);

    // Event delivery: `dispatch()` drains every queued event and hands each to every
    // handler in the order they were added. The handle removes its handler when reset.
    using Handler = std::function<void(_XEvent&)>;
    std::shared_ptr<void> addHandler(Handler handler);
    // Called once after each dispatch() that handed out at least one event, so that
    // handlers can act on a burst of events at once.
    std::shared_ptr<void> addBatchHandler(std::function<void()> handler);
    void dispatch();
    // True when events wait in the client's queue or on the socket (reads without blocking).
    bool hasPendingEvents() { return queuedEvents() > 0; }
    // The number of events waiting, after reading what the socket holds (without blocking).
    int queuedEvents();
    // The number of events already in the client's queue; no I/O.
    int queuedAlready();

    void flush();
    void sync();

    // Called after a round trip of ours left events in the client's queue: the socket will
    // not wake the event loop for them, so the event pump asks to be run soon.
    void setQueuedEventsHook(std::function<void()> hook) { queuedHook_ = std::move(hook); }

private:
    Connection() = default;

    _XDisplay* display_ = nullptr;
    std::uint32_t root_ = 0;
    std::string name_;
    int randrEventBase_ = 0;
    int randrMajor_ = 0;
    int randrMinor_ = 0;
    struct Slot {
        std::uint64_t id;
        Handler handler;
    };
    std::vector<Slot> handlers_;
    struct BatchSlot {
        std::uint64_t id;
        std::function<void()> handler;
    };
    std::vector<BatchSlot> batchHandlers_;
    std::uint64_t nextHandler_ = 1;
    std::function<void()> queuedHook_;
    void noteQueued();
    // A handle whose release takes slot `id` out of `entries`, if the connection still exists.
    template <typename Entry>
    std::shared_ptr<void> removalHandle(std::vector<Entry> Connection::*entries, std::uint64_t id);
};

} // namespace vistrel::os::x11
