#pragma once
// Reads the X connection's events on the Qt event loop: a socket notifier wakes the loop
// when the server writes, and before the loop blocks it checks for events Xlib already read
// into its queue during a round trip (those never wake the socket again).

#include <memory>

#include <QObject>

#include "os/x11/connection.hpp"

class QSocketNotifier;

namespace vistrel::os::x11 {

class EventPump : public QObject {
public:
    explicit EventPump(std::shared_ptr<Connection> connection, QObject* parent = nullptr);
    ~EventPump() override;

    // Hands every queued event to the connection's handlers now.
    void pump();

private:
    void schedule();

    std::shared_ptr<Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    bool scheduled_ = false;
};

} // namespace vistrel::os::x11
