#include "services/automation/command_socket.hpp"

#include "core/common/json.hpp"
#include "core/common/log.hpp"

namespace vistrel {

std::string socketReply(std::string_view requestBytes, CommandRunner& runner) {
    std::optional<std::vector<std::string>> words;
    if (auto parsed = json::parse(requestBytes); parsed && parsed->is_array()) {
        words.emplace();
        for (const auto& item : *parsed) {
            if (!item.is_string()) {
                words.reset();
                break;
            }
            words->push_back(item.get<std::string>());
        }
    }
    AutomationReply reply;
    if (!words) {
        reply = {false, "the request could not be read"};
    } else {
        try {
            reply = runner.run(DisplayCommand::fromArguments(*words));
        } catch (const DisplayCommand::ParseError& error) {
            reply = {false, describe(error)};
        }
    }
    // The reply's own text, framed in place (a report has room for it): no second copy.
    std::string framed = std::move(reply.text);
    framed.insert(0, reply.ok ? "OK\n" : "ERROR\n");
    framed += '\n';
    return framed;
}

CommandSocket::CommandSocket(CommandRunner& runner, QObject* parent) : QObject(parent), runner_(runner) {
    os::ipc::LocalServer::Options options;
    options.connectionLimit = kConnectionLimit;
    options.requestLimit = kRequestLimit;
    // A request cut short by its deadline is still answered, from what came.
    options.answerAtDeadline = true;
    options.busyReply = "ERROR\n" + std::string(kBusyText) + "\n";
    // At the cap a newcomer takes the slot of the slowest connection still sending (nothing
    // yet, or trickling): that one ends unanswered and runs nothing.
    options.evictSlowWhenFull = true;
    server_ = new os::ipc::LocalServer(
        std::move(options), [](std::string_view bytes) { return bytes.find('\n') != std::string_view::npos; },
        [this](std::string_view request) { return socketReply(request, runner_); }, this);
    connect(server_, &os::ipc::LocalServer::exchanged, this, &CommandSocket::exchanged);
}

CommandSocket::~CommandSocket() { close(); }

bool CommandSocket::open(const std::string& path) {
    if (isOpen()) return true;
    switch (server_->open(path)) {
    case os::ipc::Listener::Opened::ok: return true;
    case os::ipc::Listener::Opened::tooLong:
        // A shortened path would name another file: refuse it.
        log::error(log::Area::automation, "command socket path too long");
        return false;
    case os::ipc::Listener::Opened::inUse:
        log::error(log::Area::automation, "command socket not opened: another copy of Vistrel answers on it");
        return false;
    case os::ipc::Listener::Opened::failed: break;
    }
    log::error(log::Area::automation, "command socket not opened");
    return false;
}

void CommandSocket::close() { server_->close(); }

} // namespace vistrel
