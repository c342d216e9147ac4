#include "services/automation/automation_server.hpp"

#include "core/common/log.hpp"
#include "services/automation/automation_router.hpp"
#include "services/automation/automation_token.hpp"
#include "services/automation/live_environment.hpp"

namespace vistrel {

AutomationServer::AutomationServer(CommandRunner& runner, TokenSource& token, QObject* parent)
    : QObject(parent), socket_(new CommandSocket(runner, this)), http_(new HttpEndpoint(runner, token, this)),
      token_(token) {}

AutomationServer::~AutomationServer() {
    if (sourceConnection_) disconnect(sourceConnection_);
}

void AutomationServer::setSettingsSource(AutomationSettingsSource* source) {
    if (sourceConnection_) disconnect(sourceConnection_);
    source_ = source;
    // Queued: the change has been stored by the time track reads it.
    if (source_) sourceConnection_ = connect(source_, &AutomationSettingsSource::changed, this, &AutomationServer::track, Qt::QueuedConnection);
}

void AutomationServer::setSocketPath(std::optional<std::string> path) { socketPath_ = std::move(path); }

std::uint16_t AutomationServer::portFor(std::int64_t setting) {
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
        if (http_->isListening() && listeningPort_ == settings.httpPort) return;
        startHTTP(settings.httpPort);
    } else {
        http_->stop();
        listeningPort_ = 0;
    }
}

void AutomationServer::serveWaiting() {
    socket_->serveWaiting();
    http_->serveWaiting();
}

void AutomationServer::startSocket() {
    if (socket_->isOpen()) return;
    auto path = socketPath_ ? socketPath_ : commandSocketPath();
    if (!path) {
        log::error(log::Area::automation, "command socket not opened");
        return;
    }
    socket_->open(*path);
}

void AutomationServer::startHTTP(std::int64_t portSetting) {
    listeningPort_ = 0;
    if (!http_->listen(portFor(portSetting))) return;
    listeningPort_ = portSetting;
    // Read the token once now, so the first request does not wait for the Secret Service.
    (void)token_.current();
}

} // namespace vistrel
