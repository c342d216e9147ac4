/*
 * Works out which D-Bus address to use, and tests an address by opening a plain socket and
 * beginning authentication on it, without the bus library. An address is a list of entries: split
 * cuts it up, parse turns one entry into a method and its keys, and probe passes unix and tcp
 * entries on to be made into socket addresses for handshake. The deadline is fixed once in probe
 * and handed down to the socket waits, so the entries share one limit. settleSessionAddress joins
 * the lookup and the test, and writes the outcome into the process environment.
 */
#include "os/bus/bus_address.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace vistrel::os::bus {
namespace {

using Clock = std::chrono::steady_clock;

// One entry of an address list: "method:key=value,key=value", the values %-escaped.
struct Entry {
    std::string method;
    std::map<std::string, std::string> keys;
};

// Keeps empty parts, so "a;;b" gives "a", "" and "b", and an empty text gives one empty part;
// callers skip or refuse these themselves.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%41" passes with i = 0 and size 3 and becomes "A", while
        // "%4" fails the whole value.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The bytes an address value may hold as they are; every other one is %-escaped.
std::string escape(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative, which isalnum does not accept and
        // which would index outside digits. As unsigned it comes out as "%c3".
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            out += c;
        } else {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0x0F];
        }
    }
    return out;
}

// Nothing for a malformed entry: no method, a pair without a key or "=", or a bad escape. A
// trailing comma is refused too, since it leaves an empty pair. Only the first "=" divides a pair,
// so a value may contain more, and a repeated key keeps its last value.
std::optional<Entry> parse(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Entry entry;
    entry.method = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    if (rest.empty()) return entry;
    for (const std::string& pair : split(rest, ',')) {
        const auto equals = pair.find('=');
        if (equals == std::string::npos || equals == 0) return std::nullopt;
        auto value = unescape(pair.substr(equals + 1));
        if (!value) return std::nullopt;
        entry.keys[pair.substr(0, equals)] = std::move(*value);
    }
    return entry;
}

// Entries that are no bus to connect to: one would be started, or there is none.
bool startsOrRefusesABus(const std::string& entry) {
    const auto parsed = parse(entry);
    return !parsed || parsed->method == "autolaunch" || parsed->method == "disabled";
}

// True means only that poll reported something, which may be an error or a hang-up; the caller's
// next socket call finds out which. The time left is worked out afresh on each turn, so signals
// cannot stretch the wait, and less than a whole millisecond counts as none.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Connects and sends the first line of the handshake; true when the other side answers
// with a line of its own before the deadline.
bool handshake(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) return false;
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        // A socket also turns writable when a pending connect fails, so the real outcome has to be
        // fetched from SO_ERROR.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    }
    // A nul byte, then the EXTERNAL mechanism with our user id (its decimal text in hex).
    static constexpr char digits[] = "0123456789abcdef";
    // User id 1000 becomes "31303030": each decimal digit is sent as the two hex digits of its
    // character code.
    std::string hexUid;
    for (const char c : std::to_string(::getuid())) {
        hexUid += digits[static_cast<unsigned char>(c) >> 4];
        hexUid += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n";
    std::size_t sent = 0;
    // The socket does not block, so send may take only part of the line; sent marks where the next
    // turn goes on. An interrupted or refused send goes back to waitFor, which ends the loop at
    // the deadline.
    while (sent < hello.size()) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[256];
    // The line end may arrive split over two reads, so the whole answer is searched each time. The
    // size bound stops a peer that keeps sending without ever ending a line; as the loop can also
    // end that way, the result is decided by one more search.
    while (answer.find("\r\n") == std::string::npos && answer.size() < 4096) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    // OK (accepted), REJECTED (try another mechanism) or ERROR: a bus either way.
    return answer.find("\r\n") != std::string::npos;
}

bool unixAnswers(const Entry& entry, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name;
    bool abstract = false;
    if (const auto path = entry.keys.find("path"); path != entry.keys.end()) {
        name = path->second;
    } else if (const auto hidden = entry.keys.find("abstract"); hidden != entry.keys.end()) {
        name = hidden->second;
        abstract = true;
    } else {
        return false; // dir=, tmpdir=, runtime= are for a bus that listens
    }
    const std::size_t offset = abstract ? 1 : 0;
    // An abstract name needs a leading nul byte and a path a closing one. With the 108 bytes Linux
    // gives sun_path, a path may have up to 107 bytes and an abstract name is taken up to 106.
    if (name.empty() || name.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // For an abstract socket each counted byte belongs to the name, so a closing nul must not be
    // included, whereas a path counts its own. For an 8-byte name both come to 11 with a 2-byte
    // family field: 2 + 1 + 8 and 2 + 8 + 1.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    return handshake(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

bool tcpAnswers(const Entry& entry, Clock::time_point deadline) {
    const auto host = entry.keys.find("host");
    const auto port = entry.keys.find("port");
    // The port has no default, unlike the host, which falls back to localhost.
    if (port == entry.keys.end()) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    if (const auto family = entry.keys.find("family"); family != entry.keys.end())
        hints.ai_family = family->second == "ipv6" ? AF_INET6 : family->second == "ipv4" ? AF_INET : AF_UNSPEC;
    addrinfo* found = nullptr;
    const std::string name = host == entry.keys.end() ? std::string("localhost") : host->second;
    if (::getaddrinfo(name.c_str(), port->second.c_str(), &hints, &found) != 0) return false;
    bool answers = false;
    // A name can resolve to several addresses, such as IPv6 and IPv4 ones; they are tried in turn
    // until one answers. They point into the list, which must therefore outlive the loop.
    for (const addrinfo* a = found; a && !answers; a = a->ai_next)
        answers = handshake(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    ::freeaddrinfo(found);
    return answers;
}

} // namespace

Environment processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        // Copied because a later setenv, such as the one in settleSessionAddress, may invalidate
        // the pointer getenv gave.
        return std::string(value);
    };
}

std::optional<std::string> sessionAddress(const Environment& environment) {
    if (const auto set = environment("DBUS_SESSION_BUS_ADDRESS"); set && !set->empty()) {
        // Set, it is the whole answer (as the bus library takes it): what it leaves is none.
        std::string kept;
        // "autolaunch:;unix:path=/tmp/b" leaves "unix:path=/tmp/b". Entries that do not parse are
        // dropped as well, and the kept ones stay in their escaped form and order.
        for (const std::string& entry : split(*set, ';')) {
            if (entry.empty() || startsOrRefusesABus(entry)) continue;
            if (!kept.empty()) kept += ';';
            kept += entry;
        }
        if (kept.empty()) return std::nullopt;
        return kept;
    }
    // The user bus of a systemd session, where the variable was not handed down.
    const auto runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || (*runtime)[0] != '/') return std::nullopt;
    const std::string socket = *runtime + "/bus";
    struct stat facts {};
    // lstat does not follow links, so a symbolic link is refused even when it leads to a socket of
    // this user's.
    if (::lstat(socket.c_str(), &facts) != 0 || !S_ISSOCK(facts.st_mode) || facts.st_uid != ::getuid())
        return std::nullopt;
    // Unescaped, a comma or semicolon in the folder's name would be read as a separator; a comma
    // is written "%2c".
    return "unix:path=" + escape(socket);
}

std::string systemAddress(const Environment& environment) {
    if (const auto set = environment("DBUS_SYSTEM_BUS_ADDRESS"); set && !set->empty()) return *set;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

Probe probe(const std::string& address, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (const std::string& text : split(address, ';')) {
        if (text.empty()) continue;
        const auto entry = parse(text);
        if (!entry) continue;
        if (entry->method == "unix") {
            if (unixAnswers(*entry, deadline)) return Probe::answers;
        } else if (entry->method == "tcp") {
            if (tcpAnswers(*entry, deadline)) return Probe::answers;
        } else if (entry->method == "autolaunch" || entry->method == "disabled") {
            continue;
        } else {
            // Returned at once, even if earlier entries were silent and later ones might answer.
            return Probe::unknown; // the bus library would try this one: let it
        }
        // Entries after this point are not looked at, so one of an unknown kind there still yields
        // silent.
        if (Clock::now() >= deadline) break;
    }
    return Probe::silent;
}

std::optional<std::string> settleSessionAddress(std::chrono::milliseconds limit) {
    auto address = sessionAddress(processEnvironment());
    // An unknown result keeps the address. The variable is written even then, so that libraries
    // see the filtered list and not the entries sessionAddress removed.
    if (address && probe(*address, limit) == Probe::silent) address.reset();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address ? address->c_str() : "disabled:", 1);
    return address;
}

} // namespace vistrel::os::bus
