#pragma once
// Sleep and wake of the machine from logind's PrepareForSleep signal on the system bus
// (where one runs), and sleep and wake of the screens from the X screen saver. The signal is
// listened for once the system bus link says the bus is there; nothing waits for it.

#include <memory>

#include <QObject>

#include "os/bus/bus_link.hpp"
#include "os/system/system_events.hpp"
#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

class X11SystemEvents : public QObject, public os::SystemEvents {
    Q_OBJECT
public:
    X11SystemEvents(std::shared_ptr<Connection> connection, BusLink& systemBus);
    ~X11SystemEvents() override;

    Subscription observe(std::function<void(SystemEvent)> listener) override;

    // Whether each source is there: the system bus with logind (false while the bus is still
    // being looked for), the screen-saver extension.
    bool hasSleepNotices() const { return logind_; }
    bool hasScreenNotices() const { return screenSaverEventBase_ >= 0; }

private slots:
    void prepareForSleep(bool start);

private:
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<ListenerList<SystemEvent>> listeners_;
    std::shared_ptr<void> handlerHandle_;
    int screenSaverEventBase_ = -1;
    BusLink& systemBus_;
    bool logind_ = false;
};

} // namespace vistrel::os::x11
