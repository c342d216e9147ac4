#pragma once
// Owns both automation endpoints (the command socket and the local HTTP listener) and
// keeps them in line with the three settings that switch them: "displays_automation",
// "displays_http_enabled" and "displays_http_port". The bootstrap sets `started` and
// calls `track()` once; after that every settings change runs `track()` again.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include <chrono>

#include "core/records/app_settings.hpp"
#include "services/automation/command_runner.hpp"
#include "services/automation/command_socket.hpp"
#include "services/automation/http_endpoint.hpp"

namespace vistrel {

struct AutomationSettings {
    bool automation = false;   // displays_automation
    bool httpEnabled = false;  // displays_http_enabled
    std::int64_t httpPort = AppSettings::kDefaultHTTPPort; // displays_http_port
    bool operator==(const AutomationSettings&) const = default;
};

// Where the server reads the settings and learns that they changed. The application
// adapts the settings model to it; tests set values directly.
class AutomationSettingsSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual AutomationSettings settings() const = 0;
signals:
    void changed();
};

// A source that holds its values (tests, and the shell until it feeds real settings).
class FixedAutomationSettings final : public AutomationSettingsSource {
    Q_OBJECT
public:
    using AutomationSettingsSource::AutomationSettingsSource;
    AutomationSettings settings() const override { return value_; }
    void set(const AutomationSettings& value) {
        value_ = value;
        emit changed();
    }

private:
    AutomationSettings value_;
};

// What became of the HTTP listener the settings ask for.
struct HttpStatus {
    enum class State {
        off,          // HTTP is switched off
        listening,    // requests reach the program on `port`
        portInUse,    // another program holds `port`; tried again every kHTTPRetry
        portUnusable, // the port setting is no port from 1024 to 65535: nothing listens
        failed,       // the listener could not be made on `port` (the log says why); tried again
    };
    State state = State::off;
    std::int64_t setting = 0; // the port setting as stored
    std::uint16_t port = 0;   // the port listened on or tried; 0 when unusable or off
    bool operator==(const HttpStatus&) const = default;
};

class AutomationServer : public QObject {
    Q_OBJECT
public:
    // How often a listener that could not be made is tried again while HTTP is on, so that
    // a port another program gave up serves without switching HTTP off and on.
    static constexpr std::chrono::seconds kHTTPRetry{3};

    // `runner` runs each command (the router in the program); `token` gives the HTTP token.
    // Both outlive the server.
    AutomationServer(CommandRunner& runner, TokenSource& token, QObject* parent = nullptr);
    ~AutomationServer() override;

    // The settings to follow. Not owned; must outlive the server or be reset first.
    void setSettingsSource(AutomationSettingsSource* source);
    // Overrides the socket path (tests); by default the runtime folder's socket path.
    void setSocketPath(std::optional<std::string> path);

    bool started = false;

    // Brings the endpoints in line with the settings. Main thread.
    void track();
    // Answers the requests already waiting on both endpoints. The launch calls it before
    // it builds the main window (tens of milliseconds of layout and painting), so that a
    // script waiting for the program to answer is not held by that.
    void serveWaiting();

    // The TCP port for a port setting: limited to 0..65535, and 0 (which would let the
    // system pick a port nobody can know) becomes the default port.
    static std::uint16_t portFor(std::int64_t setting);
    // Whether the setting names a port the program listens on: one from 1024 to 65535, the
    // range the automation page offers. Another value (only a hand-edited database holds
    // one) is not quietly replaced by a port the page does not show.
    static bool isUsablePort(std::int64_t setting);

    CommandSocket& socket() { return *socket_; }
    HttpEndpoint& http() { return *http_; }
    // The setting value the running listener was made for; 0 when none runs.
    std::int64_t listeningPort() const { return listeningPort_; }
    const HttpStatus& httpStatus() const { return httpStatus_; }
    // A listener not made is waiting to be tried again.
    bool isRetryingHTTP() const { return retry_.isActive(); }

signals:
    void httpStatusChanged();

private:
    void startSocket();
    void startHTTP(std::int64_t portSetting);
    void setHttpStatus(HttpStatus status);

    CommandSocket* socket_;
    HttpEndpoint* http_;
    TokenSource& token_;
    AutomationSettingsSource* source_ = nullptr;
    QMetaObject::Connection sourceConnection_;
    std::optional<std::string> socketPath_;
    std::int64_t listeningPort_ = 0;
    HttpStatus httpStatus_;
    QTimer retry_;
};

} // namespace vistrel
