#pragma once
// One D-Bus (the session's or the system's) for the whole program: found from the
// environment, asked whether it answers, and connected once, on a thread of its own, so
// that no caller ever waits for it. What uses the bus asks isConnected() (which never
// waits) or whenKnown(), and treats "waiting" like "absent" until told otherwise:
// a feature that needs the bus is unavailable while it is not there.
//
// Nothing else in the program calls QDBusConnection::sessionBus() or systemBus() before
// this link says it is connected: Qt makes each of those connections once, under a lock,
// and a second caller would wait on that lock for as long as the first one's connection
// takes.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>

namespace vistrel::os {

class BusLink final : public QObject {
    Q_OBJECT
public:
    enum class State { waiting, connected, absent };
    // Makes the connection; called on the link's thread once the address has answered.
    using Connect = std::function<QDBusConnection()>;

    // How long the address may take to answer before the bus counts as absent.
    static constexpr std::chrono::milliseconds kAnswerLimit{10000};

    // `address`: where the bus is; nothing: there is none (absent at once, no thread).
    BusLink(std::optional<std::string> address, Connect connect, std::chrono::milliseconds answerLimit = kAnswerLimit);
    ~BusLink() override;

    // Starts finding out; main thread, once (later calls do nothing).
    void start();

    // Any thread; never waits.
    State state() const { return state_.load(std::memory_order_acquire); }
    bool isConnected() const { return state() == State::connected; }
    // The connection; a disconnected one unless isConnected().
    QDBusConnection connection() const;

    // Calls `then` on the main thread with whether the bus is there, once that is known:
    // at once when it already is. Nothing is called after `context` is gone.
    void whenKnown(QObject* context, std::function<void(bool connected)> then);

    // The program's session and system bus (Qt's default connections). Made and started on
    // first use, which must be on the main thread with the application object made.
    static BusLink& session();
    static BusLink& system();

    // Whether a link's thread is still inside the bus library (a bus that took the
    // connection and says nothing). Such a thread cannot be stopped or waited for: a process
    // that ends then must end without running the destructors of the libraries' globals,
    // which the thread is still using.
    static bool anyStillConnecting();

signals:
    // Once, on the main thread, when the state leaves "waiting".
    void known(bool connected);

private:
    struct Shared;
    void settle(bool connected, const QDBusConnection& connection);

    std::optional<std::string> address_;
    Connect connect_;
    std::chrono::milliseconds answerLimit_;
    bool started_ = false;
    std::atomic<State> state_{State::waiting};
    QDBusConnection connection_{QString()};
    std::shared_ptr<Shared> shared_;
};

} // namespace vistrel::os
