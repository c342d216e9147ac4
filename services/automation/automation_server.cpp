/*
 * Opens and closes the command socket and the HTTP listener to match the current settings. A
 * change signal from the source leads to track, which handles the socket directly and passes HTTP
 * to startHTTP. When a listener cannot be made, startHTTP records the cause in httpStatus_ and
 * starts a timer that calls it again until it succeeds or HTTP is off. Setting a source does not
 * apply its values: track has to be called once for that.
 */
#include "services/automation/automation_server.hpp"

#include "core/common/log.hpp"
#include "core/records/app_settings_check.hpp"
#include "services/automation/automation_router.hpp"
#include "services/automation/automation_token.hpp"
#include "services/automation/live_environment.hpp"

namespace vistrel {

AutomationServer::AutomationServer(CommandRunner& runner, TokenSource& token, QObject* parent)
    : QObject(parent), socket_(new CommandSocket(runner, this)), http_(new HttpEndpoint(runner, token, this)),
      token_(token) {
    retry_.setInterval(kHTTPRetry);
    connect(&retry_, &QTimer::timeout, this, [this] {
        // Settings are read afresh at each tick, so a retry uses the port set now, not the one
        // that failed. Without a source the defaults apply, which have HTTP off and end the
        // retries.
        const AutomationSettings settings = source_ ? source_->settings() : AutomationSettings{};
        if (!settings.httpEnabled || http_->isListening()) {
            retry_.stop();
            return;
        }
        startHTTP(settings.httpPort);
    });
}

AutomationServer::~AutomationServer() {
    if (sourceConnection_) disconnect(sourceConnection_);
}

void AutomationServer::setSettingsSource(AutomationSettingsSource* source) {
    // The old connection goes first, or a replaced source would still trigger track.
    if (sourceConnection_) disconnect(sourceConnection_);
    source_ = source;
    // Queued: the change has been stored by the time track reads it.
    if (source_) sourceConnection_ = connect(source_, &AutomationSettingsSource::changed, this, &AutomationServer::track, Qt::QueuedConnection);
}

void AutomationServer::setSocketPath(std::optional<std::string> path) { socketPath_ = std::move(path); }

std::uint16_t AutomationServer::portFor(std::int64_t setting) {
    // Examples: -5 and 0 give the default port, 70000 gives 65535, and 8080 stays 8080.
    if (setting <= 0) return static_cast<std::uint16_t>(AppSettings::kDefaultHTTPPort);
    if (setting > 65535) return 65535;
    return static_cast<std::uint16_t>(setting);
}

void AutomationServer::track() {
    const AutomationSettings settings = source_ ? source_->settings() : AutomationSettings{};
    if (settings.automation) {
        startSocket();
    } else {
        socket_->close();
    }
    if (settings.httpEnabled) {
        // A listener already on the wanted port is left running, so a change to another setting
        // does not interrupt it. After a failed attempt listeningPort_ is 0, so track tries again
        // at once without waiting for the timer.
        if (http_->isListening() && listeningPort_ == settings.httpPort) return;
        startHTTP(settings.httpPort);
    } else {
        http_->stop();
        retry_.stop();
        listeningPort_ = 0;
        setHttpStatus({});
    }
}

void AutomationServer::serveWaiting() {
    socket_->serveWaiting();
    http_->serveWaiting();
}

void AutomationServer::startSocket() {
    // An open socket is kept as it is; a path set later counts only once the socket has been
    // closed and track runs again.
    if (socket_->isOpen()) return;
    auto path = socketPath_ ? socketPath_ : commandSocketPath();
    if (!path) {
        log::error(log::Area::automation, "command socket not opened");
        return;
    }
    socket_->open(*path);
}

bool AutomationServer::isUsablePort(std::int64_t setting) {
    return setting >= settings_check::kHTTPPortMinimum && setting <= settings_check::kHTTPPortMaximum;
}

void AutomationServer::setHttpStatus(HttpStatus status) {
    // Retries that fail the same way produce an equal status, so listeners of the signal hear only
    // real changes.
    if (status == httpStatus_) return;
    httpStatus_ = status;
    emit httpStatusChanged();
}

void AutomationServer::startHTTP(std::int64_t portSetting) {
    using State = HttpStatus::State;
    // Cleared first, so every early return below leaves it at 0.
    listeningPort_ = 0;
    const HttpStatus before = httpStatus_;
    if (!isUsablePort(portSetting)) {
        http_->stop();
        // Trying again cannot help here: only a new setting can, and that comes through track.
        retry_.stop();
        if (before.state != State::portUnusable || before.setting != portSetting)
            log::error(log::Area::automation, "HTTP listener not made: the port setting %lld is no port from %lld to %lld",
                       static_cast<long long>(portSetting), static_cast<long long>(settings_check::kHTTPPortMinimum),
                       static_cast<long long>(settings_check::kHTTPPortMaximum));
        setHttpStatus({State::portUnusable, portSetting, 0});
        return;
    }
    const std::uint16_t port = portFor(portSetting);
    const HttpEndpoint::Opened opened = http_->open(port);
    if (opened != HttpEndpoint::Opened::ok) {
        const State state = opened == HttpEndpoint::Opened::inUse ? State::portInUse : State::failed;
        // Told once per port and cause, not at every retry.
        if (before.state != state || before.port != port) {
            if (state == State::portInUse)
                log::error(log::Area::automation, "HTTP listener not made: port %u is in use by another program; trying again every %lld s",
                           static_cast<unsigned>(port), static_cast<long long>(kHTTPRetry.count()));
            else
                log::error(log::Area::automation, "HTTP listener not made on port %u; trying again every %lld s", static_cast<unsigned>(port),
                           static_cast<long long>(kHTTPRetry.count()));
        }
        setHttpStatus({state, portSetting, port});
        // Starting a running QTimer would restart its interval, so an active one is left alone.
        if (!retry_.isActive()) retry_.start();
        return;
    }
    retry_.stop();
    listeningPort_ = portSetting;
    // Logged only after a failure, to close the error reported earlier.
    if (before.state == State::portInUse || before.state == State::failed)
        log::info(log::Area::automation, "HTTP listener made on port %u", static_cast<unsigned>(port));
    setHttpStatus({State::listening, portSetting, port});
    // Read the token once now, so the first request does not wait for the Secret Service.
    (void)token_.current();
}

} // namespace vistrel
