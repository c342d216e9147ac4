#pragma once
// Local stream sockets as the program uses them: a private listening socket at a path,
// connections from peers of the same user, a listener on the loopback address (the HTTP
// endpoint), and the small blocking exchange the command-line client makes. Plain POSIX
// and no Qt, so that the client links it alone.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::os::ipc {

// Whether `path` fits a local socket address whole (with its terminating zero).
bool pathFits(std::string_view path);

// What answers at a socket path.
enum class Probe {
    absent, // no file there
    stale,  // a file nobody accepts on (connection refused): left by a process that died
    live,   // a listener accepts, or its queue is full: somebody owns the name
    other,  // not a socket, or it cannot be told (no access, path too long)
};
Probe probe(const std::string& path);

// An owned descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

// A listening socket at a path, 0600 from the moment it exists, non-blocking; or one on
// 127.0.0.1 and a TCP port.
class Listener {
public:
    enum class Opened { ok, inUse, tooLong, failed };

    Listener() = default;
    Listener(Listener&&) = default;
    Listener& operator=(Listener&&) = default;
    ~Listener() { close(); }

    // Binds at `path`. A file there is replaced only when it is a socket nobody accepts on;
    // a live socket is left to its owner (inUse).
    Opened open(const std::string& path, int backlog);
    // Listens on 127.0.0.1:`port` (0: the system picks one). A port another listener holds
    // is inUse.
    Opened openLoopback(std::uint16_t port, int backlog);
    // Stops listening and removes the file, but only the one this listener made: a file
    // another process has put there since stays.
    void close();

    bool isOpen() const { return fd_.valid(); }
    int descriptor() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // The loopback listener's port; 0 for a listener at a path or none.
    std::uint16_t port() const { return port_; }

    // Accepts one waiting connection (non-blocking, close-on-exec). Connections of another
    // user are closed at once and counted in `refused` (at a path: a TCP peer cannot be
    // told). None when nothing waits.
    enum class Accepted { connection, refused, none };
    Accepted accept(Descriptor& connection);

    static constexpr int kLargeBacklog = 1024;

private:
    Descriptor fd_;
    std::string path_;
    std::uint16_t port_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uid_t owner_ = 0; // the user who opened it, the only one it serves at a path
};

// Non-blocking reads and writes on a connection.
enum class IoResult { progress, wouldBlock, closed };
// Appends what can be read now, up to `limit` bytes in total in `into`.
IoResult readAvailable(int fd, std::string& into, std::size_t limit);
// Sends what the peer takes now from `data` starting at `sent`, advancing it; never raises
// SIGPIPE.
IoResult sendAvailable(int fd, std::string_view data, std::size_t& sent);
// Closes the sending side.
void shutdownWrite(int fd);
// Reads and drops what has arrived, so that closing does not reset the connection (and
// with it a reply still on its way) over unread input.
void discardAvailable(int fd);

// The client's whole exchange: connects (the peer must be this user's), sends `request`,
// closes its sending side when `halfClose`, and reads until end of stream or `timeout`.
// Waiting for a listener whose queue is full counts against the same timeout.
//
// With `stallCheck`, a peer that answers nothing is looked at each time that long has
// passed without a byte of the reply: one that is stopped, has ended, or has used no
// processor time since the last look will not answer, and the exchange gives up then
// rather than at `timeout`. A peer that is busy (starting, or running a long command) is
// waited for up to `timeout`.
struct ClientExchange {
    bool connected = false;
    bool noListener = false; // not connected because nobody listens there (no file, or refused)
    bool refused = false;    // connected to somebody else's socket
    bool unanswered = false; // connected, but no reply came: the peer stalled or the time ran out
    pid_t peer = 0;          // the process that listens there (0: unknown)
    std::string reply;
};
ClientExchange exchange(const std::string& path, std::string_view request, std::chrono::milliseconds timeout,
                        bool halfClose = false, std::chrono::milliseconds stallCheck = std::chrono::milliseconds(0));

// How a process is doing, from /proc: whether it is there, stopped (a job-control stop, a
// debugger) and how much processor time it has used so far.
struct Activity {
    bool present = false;
    bool stopped = false; // stopped, traced, or a zombie: it runs no code
    bool getsOn = false;  // running, waiting for a processor or for the disk: slow, not stuck
    unsigned long long ticks = 0;
};
Activity activity(pid_t pid, const std::string& procRoot = "/proc");

} // namespace vistrel::os::ipc
