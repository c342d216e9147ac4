#include "app/instance_channel.hpp"

#include <chrono>
#include <thread>

#include <unistd.h>

#include <QFileInfo>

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

QString InstanceChannel::defaultDataLockPath() {
    const std::string folder = os::dataDirectory();
    if (!os::makeDirectories(folder)) return {};
    return QString::fromStdString(folder) + u'/' + QString::fromLatin1(os::ipc::kDataLockName);
}

InstanceChannel::InstanceChannel(QString socketPath, QString dataLockPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)), dataLockPath_(std::move(dataLockPath)) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::lockPath() const {
    if (path_.isEmpty()) return {};
    QString path = path_;
    if (path.endsWith(QLatin1String(".sock"))) path.chop(5);
    return path + QLatin1String(".lock");
}

InstanceChannel::Claim InstanceChannel::claim() {
    if (lock_.held() || dataLock_.held() || folderLock_.held()) return Claim::taken;
    // Always in this order, and a lock held by another start ends the claim before the next
    // is tried: two starts never each hold one and both give up.
    const Claim beside = lock_.take(lockPath().toStdString());
    if (beside == Claim::heldByPeer) return Claim::heldByPeer;
    // The data folder itself: whatever stands where its lock file should be, no two copies
    // hold it, so no two copies ever use one database.
    const QString folder = dataLockPath_.isEmpty() ? QString() : QFileInfo(dataLockPath_).absolutePath();
    const Claim whole = folderLock_.takeFolder(folder.toStdString());
    if (whole == Claim::heldByPeer) {
        lock_.release();
        return Claim::heldByPeer;
    }
    // Holding the folder, this start alone may replace a lock file that is in the way, so
    // that the starts after it can read who runs.
    const Claim data = whole == Claim::taken ? dataLock_.takeReplacing(dataLockPath_.toStdString())
                                             : dataLock_.take(dataLockPath_.toStdString());
    if (data == Claim::heldByPeer) {
        lock_.release();
        folderLock_.release();
        return Claim::heldByPeer;
    }
    if (beside == Claim::failed && !lockPath().isEmpty())
        log::notice("instance lock %s cannot be taken", lockPath().toStdString());
    if (data == Claim::failed && !dataLockPath_.isEmpty())
        log::notice("instance lock %s cannot be taken%s", dataLockPath_.toStdString(),
                    whole == Claim::taken ? ": the data folder's own lock stands in for it" : "");
    if (beside == Claim::failed && data == Claim::failed && whole == Claim::failed) return Claim::failed;
    publish(std::nullopt);
    return Claim::taken;
}

void InstanceChannel::publish(const std::optional<QString>& socket) {
    std::string text = "pid=" + std::to_string(::getpid()) + '\n';
    if (socket) text += "socket=" + socket->toStdString() + '\n';
    lock_.publish(text);
    dataLock_.publish(text);
}

InstanceChannel::Holder InstanceChannel::holder() const {
    Holder found;
    // The data folder's lock first: a holder with another runtime folder wrote only there.
    for (const QString& path : {dataLockPath_, lockPath()}) {
        const auto text = os::ipc::InstanceLock::published(path.toStdString());
        if (!text || text->empty()) continue;
        for (const QString& line : QString::fromStdString(*text).split(u'\n')) {
            if (line.startsWith(QLatin1String("pid="))) {
                bool ok = false;
                const int pid = line.mid(4).toInt(&ok);
                if (ok && pid > 0) found.pid = pid;
            } else if (line.startsWith(QLatin1String("socket="))) {
                found.socket = line.mid(7);
            }
        }
        if (found.pid > 0) return found;
    }
    return {};
}

InstanceChannel::Handover InstanceChannel::handOver(const QStringList& links, int timeoutMs) const {
    return handOverAt(path_, links, timeoutMs);
}

InstanceChannel::Handover InstanceChannel::handOverAt(const QString& socket, const QStringList& links,
                                                      int timeoutMs) const {
    if (socket.isEmpty()) return Handover::noInstance;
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
    const auto exchanged = os::ipc::exchange(socket.toStdString(), message, std::chrono::milliseconds(timeoutMs), false,
                                             std::chrono::milliseconds(kAnswerCheckMs));
    // Only a socket nobody listens on means there is no instance; one that is busy or does
    // not answer is still there, and a second copy must not start beside it.
    if (!exchanged.connected) return exchanged.noListener ? Handover::noInstance : Handover::failed;
    if (exchanged.refused) return Handover::failed;
    peer_ = exchanged.peer;
    if (exchanged.unanswered) return Handover::unanswered;
    return exchanged.reply == "ok\n" ? Handover::delivered : Handover::failed;
}

InstanceChannel::Handover InstanceChannel::handOverToHolder(const QStringList& links, int waitMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const Holder held = holder();
        peer_ = held.pid;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Still no socket to talk to at the end of the wait: the holder does not get as far.
        if (left.count() <= 0) return held.pid > 0 ? Handover::unanswered : Handover::failed;
        // The holder has tried to listen and could not: nothing will ever answer.
        if (held.socket && held.socket->isEmpty()) return Handover::noSocket;
        const Handover handed = handOverAt(held.socket ? *held.socket : path_, links, static_cast<int>(left.count()));
        if (handed != Handover::noInstance) return handed;
        // Nobody listens yet: the holder has not made its socket (it is starting), or it
        // has closed it (it is ending, and the lock frees with the process).
        if (claim() == Claim::taken) return Handover::noInstance;
        // A holder that is stopped before it listens will not get there.
        if (held.pid > 0 && os::ipc::activity(held.pid).stopped) return Handover::unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool InstanceChannel::instanceRunning() const {
    return !path_.isEmpty() && os::ipc::probe(path_.toStdString()) == os::ipc::Probe::live;
}

bool InstanceChannel::listen() {
    if (path_.isEmpty()) {
        publish(QString());
        return false;
    }
    if (!server_) {
        os::ipc::LocalServer::Options options;
        options.connectionLimit = kConnectionLimit;
        options.requestLimit = static_cast<std::size_t>(kMaxMessageBytes);
        options.deadline = std::chrono::milliseconds(kDeadlineMs);
        options.busyReply = "busy\n";
        options.evictSlowWhenFull = true;
        server_ = new os::ipc::LocalServer(std::move(options), messageComplete,
                                           [this](std::string_view bytes) { return receive(bytes); }, this);
    }
    // A live socket belongs to the instance that answers there; only a file nobody accepts
    // on (left by an instance that died) is replaced.
    anotherAnswers_ = false;
    switch (server_->open(path_.toStdString())) {
    case os::ipc::Listener::Opened::ok: publish(path_); return true;
    case os::ipc::Listener::Opened::inUse:
        anotherAnswers_ = true;
        log::notice("instance socket: another copy answers on it");
        return false;
    case os::ipc::Listener::Opened::tooLong: log::error("instance socket: the path is too long"); break;
    case os::ipc::Listener::Opened::failed: log::error("instance socket %s not made", path_.toStdString()); break;
    }
    // Starts that find the locks taken learn there is no socket to wait for.
    publish(QString());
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
