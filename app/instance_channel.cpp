#include "app/instance_channel.hpp"

#include <chrono>
#include <thread>

#include "core/common/log.hpp"
#include "os/common/paths.hpp"
#include "os/ipc/local_server.hpp"

namespace vistrel {
namespace {

bool messageComplete(std::string_view bytes) { return bytes == "\n" || bytes.ends_with("\n\n"); }

} // namespace

QString InstanceChannel::defaultSocketPath() {
    const auto folder = os::runtimeDirectory();
    if (!folder) return {};
    return QString::fromStdString(*folder) + u'/' + QString::fromLatin1(kSocketName);
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::lockPath() const {
    if (path_.isEmpty()) return {};
    QString path = path_;
    if (path.endsWith(QLatin1String(".sock"))) path.chop(5);
    return path + QLatin1String(".lock");
}

InstanceChannel::Claim InstanceChannel::claim() { return lock_.take(lockPath().toStdString()); }

InstanceChannel::Handover InstanceChannel::handOver(const QStringList& links, int timeoutMs) const {
    if (path_.isEmpty()) return Handover::noInstance;
    std::string message;
    for (const QString& link : links) {
        // A line break would split one link into two commands.
        if (link.contains(u'\n') || link.contains(u'\r')) continue;
        message += "open " + link.toStdString() + '\n';
    }
    if (message.empty()) message = "show\n";
    message += '\n';
    // The running instance reads no more than this: a longer message would be cut off and
    // go unanswered.
    if (message.size() > static_cast<std::size_t>(kMaxMessageBytes)) return Handover::tooLong;
    const auto exchanged = os::ipc::exchange(path_.toStdString(), message, std::chrono::milliseconds(timeoutMs));
    // Only a socket nobody listens on means there is no instance; one that is busy or does
    // not answer is still there, and a second copy must not start beside it.
    if (!exchanged.connected) return exchanged.noListener ? Handover::noInstance : Handover::failed;
    if (exchanged.refused) return Handover::failed;
    return exchanged.reply == "ok\n" ? Handover::delivered : Handover::failed;
}

InstanceChannel::Handover InstanceChannel::handOverToHolder(const QStringList& links, int waitMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Handover::failed;
        const Handover handed = handOver(links, static_cast<int>(left.count()));
        if (handed != Handover::noInstance) return handed;
        // Nobody listens yet: the holder has not made its socket (it is starting), or it
        // has closed it (it is ending, and the lock frees with the process).
        if (claim() == Claim::taken) return Handover::noInstance;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool InstanceChannel::instanceRunning() const {
    return !path_.isEmpty() && os::ipc::probe(path_.toStdString()) == os::ipc::Probe::live;
}

bool InstanceChannel::listen() {
    if (path_.isEmpty()) return false;
    if (!server_) {
        os::ipc::LocalServer::Options options;
        options.connectionLimit = kConnectionLimit;
        options.requestLimit = static_cast<std::size_t>(kMaxMessageBytes);
        options.deadline = std::chrono::milliseconds(kDeadlineMs);
        options.busyReply = "busy\n";
        server_ = new os::ipc::LocalServer(std::move(options), messageComplete,
                                           [this](std::string_view bytes) { return receive(bytes); }, this);
    }
    // A live socket belongs to the instance that answers there; only a file nobody accepts
    // on (left by an instance that died) is replaced.
    switch (server_->open(path_.toStdString())) {
    case os::ipc::Listener::Opened::ok: return true;
    case os::ipc::Listener::Opened::inUse: log::error("instance socket: another instance answers on it"); break;
    case os::ipc::Listener::Opened::tooLong: log::error("instance socket: the path is too long"); break;
    case os::ipc::Listener::Opened::failed: log::error("instance socket %s not made", path_.toStdString()); break;
    }
    return false;
}

std::string InstanceChannel::receive(std::string_view bytes) {
    // Cut off at the limit or by the deadline: not a message.
    if (bytes.size() > static_cast<std::size_t>(kMaxMessageBytes) || !messageComplete(bytes)) return {};
    QStringList links;
    bool show = false;
    for (const QByteArray& line : QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).split('\n')) {
        if (line.startsWith("open ")) {
            links.append(QString::fromUtf8(line.mid(5)));
        } else if (line == "show") {
            show = true;
        }
    }
    // The answer goes out first; what the links start may take a while.
    QMetaObject::invokeMethod(
        this,
        [this, links, show] {
            if (!links.isEmpty()) emit linksReceived(links);
            if (show) emit showRequested();
        },
        Qt::QueuedConnection);
    return "ok\n";
}

} // namespace vistrel
