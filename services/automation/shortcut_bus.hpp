#pragma once
// The system shortcut actions on the session bus: the service "com.qelvora.vistrel" offers
// the object "/com/qelvora/vistrel" with the interface "com.qelvora.vistrel.Shortcuts",
// one method per action. Each builds its command (core/command/shortcut_actions.hpp), runs
// it through the router on the main thread and answers; a refused command is answered with
// the error "com.qelvora.vistrel.Error.Failed" whose message is the router's reply text.
// Like the other shortcut roads it works whatever the automation switches say; the session
// bus only lets this user's programs in, and each call's sender is checked to be this user.
// That check never waits on the bus: the sender's user is asked for without blocking (the
// call is answered when the bus has told), and remembered per sender for its later calls.
// A text argument longer than any display name, setting or input can be is refused at once
// as a bad argument. The object goes on the bus once the program's session bus link says
// the bus is there; the start never waits for it.
//
// Methods (an empty display means the main display, "all" every display):
//   SetBrightness(s display, x percent)            percent 0 … 200
//   SetResolution(s display, x width, x height)
//   ToggleSetting(s setting, s display)           hdr, xdr, hidpi, notch, invert, mute, pip,
//                                                 nightshift, truetone, darkmode
//   SwitchInput(s display, s input)               a name such as "HDMI 1", or a DDC number
//   PerformAction(s action, s display)            main, layout, keeplayout, reconnectall,
//                                                 stoppictures, panic
//   SwitchOff(s display)                          a display name as typed
//   GetDisplays() -> s                            the JSON report of every display
// Main thread only.

#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "core/command/display_command.hpp"
#include "services/automation/command_runner.hpp"

namespace vistrel {
namespace os {
class BusLink;
}

class ShortcutBus : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "com.qelvora.vistrel";
    static constexpr const char* kPath = "/com/qelvora/vistrel";
    static constexpr const char* kInterface = "com.qelvora.vistrel.Shortcuts";
    static constexpr const char* kFailed = "com.qelvora.vistrel.Error.Failed";

    // The longest text argument taken, in characters.
    static constexpr int kArgumentLimit = 4096;

    // `run` outlives the bus object.
    ShortcutBus(CommandRunner& run, os::BusLink& sessionBus, QObject* parent = nullptr);
    ~ShortcutBus() override;

    // Whose calls are answered: the user running the program (tests name another).
    void setOwnerUid(unsigned uid) { ownerUid_ = uid; }

    // Registers the object and the service name on the session bus as soon as the bus is
    // known to be there: at once when it already is, later (on the main thread) otherwise.
    // One log line when there is no session bus or the name is taken. Never waits.
    void start();
    bool isRegistered() const { return registered_; }

    // One call as the bus hands it over: the command's reply, or a failure to send back.
    struct Answer {
        bool ok = false;
        QString text;
        QString error; // the D-Bus error name when not ok
    };
    Answer call(const DisplayCommand& command);

private:
    class Adaptor;
    void registerOn(QDBusConnection bus);

    CommandRunner& run_;
    os::BusLink& bus_;
    Adaptor* adaptor_ = nullptr;
    bool started_ = false;
    bool registered_ = false;
    unsigned ownerUid_ = 0;
};

} // namespace vistrel
