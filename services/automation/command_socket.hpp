#pragma once
// The local command socket: one JSON array of words and a line feed per connection,
// answered "OK" or "ERROR", a line feed, the text and a line feed. It lives in the
// per-user runtime folder, is 0600 from the moment it exists, and serves only peers of
// the same user. One exchange runs on the main thread under one overall deadline, so a
// slow client holds the program for at most that long.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "services/automation/command_runner.hpp"
#include "services/automation/command_socket_path.hpp"

class QSocketNotifier;

namespace vistrel {

// The reply for the bytes of one request: "OK\n<text>\n" or "ERROR\n<text>\n".
std::string socketReply(std::string_view requestBytes, const CommandRunner& runner);

class CommandSocket : public QObject {
    Q_OBJECT
public:
    explicit CommandSocket(CommandRunner runner, QObject* parent = nullptr);
    ~CommandSocket() override;

    // Opens the socket at `path`, replacing a file of that name. Does nothing when open.
    // False when it could not be opened (the reason is logged).
    bool open(const std::string& path);
    // Closes the socket and removes its file. Does nothing when closed.
    void close();
    bool isOpen() const { return descriptor_ >= 0; }
    const std::string& path() const { return path_; }

    // Time allowed for reading one request, and again for writing its reply.
    void setExchangeDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

    static constexpr std::size_t kRequestLimit = 65535;
    static constexpr int kBacklog = 4;

signals:
    // After each exchange (tests wait for it).
    void exchanged();

private:
    void acceptClient();

    CommandRunner runner_;
    int descriptor_ = -1;
    std::string path_;
    QSocketNotifier* notifier_ = nullptr;
    std::chrono::milliseconds deadline_{2000};
};

} // namespace vistrel
