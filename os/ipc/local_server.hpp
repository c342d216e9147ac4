#pragma once
// A local-socket server on the event loop: one request and one reply per connection, every
// connection read and written without blocking, each under its own deadline, and a cap on
// the connections open at once. A slow or silent client holds one slot until its deadline
// and never the program. When every slot is held the rest wait in the listen queue for a
// moment (a burst frees slots as fast as it is answered); if none frees, they get the busy
// reply instead of waiting out the deadline, unless the server is made to let them wait
// for as long as it takes (`waitWhenFull`); or a newcomer takes the slot of the slowest
// connection still sending its request (`evictSlowWhenFull`). It listens at a path, or on
// the loopback address (the HTTP endpoint).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <QObject>

#include "os/ipc/local_socket.hpp"

class QSocketNotifier;
class QTimer;

namespace vistrel::os::ipc {

class LocalServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        int backlog = Listener::kLargeBacklog;
        int connectionLimit = 64;
        std::size_t requestLimit = 65535;
        // Time for the whole request, and again for taking the reply.
        std::chrono::milliseconds deadline{2000};
        // At the deadline: run the handler with what has come (true), or close unanswered.
        bool answerAtDeadline = false;
        // Sent to a client beyond the cap (empty: the connection is just closed).
        std::string busyReply;
        // Past the cap, leave the rest in the listen queue until a slot frees, however long
        // that takes; nobody is turned away.
        bool waitWhenFull = false;
        // At the cap, a waiting connection takes the slot of the slowest one still sending
        // its request, once `slowAfter` has passed since that one came: one that has sent
        // nothing yet, one whose bytes have come slower than `minimumRate` bytes a second on
        // average, or one that has sent nothing new for `slowAfter` (no real client writes
        // its request that slowly). Nothing sent is slowest;
        // of equals the oldest goes first. Its responder is asked with Ending::evicted.
        // Silent and trickling clients then cannot keep everybody else out.
        bool evictSlowWhenFull = false;
        std::size_t minimumRate = 256;
        // Shorter than the busy grace, so that the connections that filled the server are
        // judged by the time the grace ends (timers may fire a little early).
        std::chrono::milliseconds slowAfter{400};
    };

    // Whether the bytes so far form a whole request.
    using Complete = std::function<bool(std::string_view bytes)>;
    // The reply for a request (the bytes as read, possibly cut at the limit, or what came
    // before the end of stream or the deadline).
    using Handler = std::function<std::string(std::string_view request)>;
    // Why the reply is asked for: a whole request, the peer's end of stream before one, the
    // size limit, the deadline (with answerAtDeadline), or a newcomer took its slot (with
    // evictSlowWhenFull; a Handler is not run then). An empty reply sends nothing.
    enum class Ending { complete, closed, limit, deadline, evicted };
    using Responder = std::function<std::string(std::string_view request, Ending ending)>;

    LocalServer(Options options, Complete complete, Handler handler, QObject* parent = nullptr);
    LocalServer(Options options, Complete complete, Responder responder, QObject* parent = nullptr);
    ~LocalServer() override;

    Listener::Opened open(const std::string& path);
    // Listens on 127.0.0.1:`port` (0: the system picks; port() tells which).
    Listener::Opened openLoopback(std::uint16_t port);
    std::uint16_t port() const { return listener_.port(); }
    // Stops listening, drops every open connection and removes the file this server made.
    void close();
    bool isOpen() const { return listener_.isOpen(); }
    const std::string& path() const { return listener_.path(); }

    int openConnections() const { return open_; }

    // Takes and serves the connections waiting now, without waiting for the event loop
    // (a request already sent is answered before this returns).
    void serveWaiting();

    // How long connections beyond the cap wait for a slot before they are turned away.
    static constexpr int kBusyGraceMs = 500;
    // While full and waiting (with evictSlowWhenFull): the longest time between two looks
    // at the open connections for one grown slow; sooner when the next one becomes old
    // enough to be judged. A connection too young to judge keeps the waiting ones waiting
    // past the busy grace rather than being turned away.
    static constexpr int kRecheckMs = 250;
    // Connections taken from the listen queue in one turn of the event loop.
    static constexpr int kAcceptBatch = 16;
    // After this many exchanges, once none has come for this long, the heap they used is
    // handed back to the system.
    static constexpr std::uint64_t kReleaseAfterExchanges = 1000;
    static constexpr int kReleaseAfterMs = 1000;
    Options& options() { return options_; }

signals:
    // After each connection ends: answered, refused, turned away or timed out (tests wait
    // for it).
    void exchanged();

private:
    class Connection;
    void acceptAll();
    void serve(Descriptor fd);
    void turnAway(Descriptor fd);
    Connection* slowest() const;
    // Full: the waiting ones wait for the grace, or for a connection to go slow.
    void waitForASlot();
    // How long until the next open connection is old enough to be judged slow; nothing when
    // every one already is.
    std::optional<std::chrono::milliseconds> untilJudged() const;
    void recheckWhenJudged();
    void finished(Connection* connection);
    void listening();
    void releaseIfQuiet();

    Options options_;
    Complete complete_;
    Responder responder_;
    Listener listener_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* busy_ = nullptr; // the grace of connections beyond the cap, only while full
    QTimer* recheck_ = nullptr; // while paused: looks again for a connection grown slow
    bool turningAway_ = false;
    bool paused_ = false; // full, with waitWhenFull: not accepting until a slot frees
    QTimer* release_ = nullptr; // runs after a burst until the heap is given back
    std::unordered_set<Connection*> connections_;
    Connection* serving_ = nullptr; // the connection serve() is reading, while it does
    int open_ = 0;
    std::uint64_t exchanges_ = 0;
    std::uint64_t accepted_ = 0; // numbers the connections in the order they came
    std::uint64_t exchangesAtRelease_ = 0;
    std::uint64_t exchangesAtTrim_ = 0;
};

} // namespace vistrel::os::ipc
