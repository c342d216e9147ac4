#pragma once
// Session buses for tests: a private dbus-daemon of the test's own, and a socket that takes
// every connection and never says a word (a bus that hangs). Header only; POSIX and Qt Core.

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vistrel::test {

// dbus-daemon --session for this test alone; ended with the object.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(30000)) return;
        while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(1000);
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not be started.
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// A listening Unix socket whose connections are accepted and then left without an answer.
class SilentBus {
public:
    SilentBus() {
        path_ = dir_.filePath(QStringLiteral("silent-bus")).toStdString();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listener_ < 0 || path_.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            return;
        ready_ = true;
        acceptor_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) {
                    peers_.push_back(peer); // held open, never read nor written
                    ++accepted_;
                }
            }
        });
    }
    ~SilentBus() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (const int peer : peers_) ::close(peer);
        if (listener_ >= 0) ::close(listener_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // Empty when the socket could not be made.
    QString address() const { return ready_ ? QStringLiteral("unix:path=") + QString::fromStdString(path_) : QString(); }
    // How many connections it has taken so far.
    int accepted() const { return accepted_; }

private:
    QTemporaryDir dir_;
    std::string path_;
    int listener_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::vector<int> peers_;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
};

} // namespace vistrel::test
