#include "app/instance_channel.hpp"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

#include "core/common/log.hpp"
#include "os/common/paths.hpp"

namespace vistrel {
namespace {

bool samePeerUser(const QLocalSocket* socket) {
    ucred cred {};
    socklen_t size = sizeof cred;
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == ::getuid();
}

} // namespace

QString InstanceChannel::defaultSocketPath() {
    const auto folder = os::runtimeDirectory();
    if (!folder) return {};
    return QString::fromStdString(*folder) + u'/' + QString::fromLatin1(kSocketName);
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
    if (server_ && server_->isListening()) {
        server_->close();
        QFile::remove(path_);
    }
}

InstanceChannel::Handover InstanceChannel::handOver(const QStringList& links, int timeoutMs) const {
    if (path_.isEmpty()) return Handover::noInstance;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs)) return Handover::noInstance;

    QByteArray message;
    for (const QString& link : links) {
        // A line break would split one link into two commands.
        if (link.contains(u'\n') || link.contains(u'\r')) continue;
        message += "open " + link.toUtf8() + '\n';
    }
    if (message.isEmpty()) message = "show\n";
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return Handover::failed;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return Handover::failed;
    }
    return socket.readLine().trimmed() == "ok" ? Handover::delivered : Handover::failed;
}

bool InstanceChannel::instanceRunning(int timeoutMs) const {
    if (path_.isEmpty()) return false;
    QLocalSocket probe;
    probe.connectToServer(path_);
    return probe.waitForConnected(timeoutMs);
}

bool InstanceChannel::listen() {
    if (path_.isEmpty()) return false;
    // Never listen over a live socket: with owner-only access Qt moves the new socket over
    // whatever file is at the path, which would cut off the instance that answers there.
    if (instanceRunning(500)) return false;
    // What is left is a file from an instance that died; it answers nobody.
    QFile::remove(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        log::error("instance socket %s: %s", path_.toStdString(), server_->errorString().toStdString());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!samePeerUser(socket)) {
            log::error("instance socket: refused a process of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket* socket) {
    // The whole message ends with an empty line; wait until it is there.
    const QByteArray buffered = socket->peek(kMaxMessageBytes + 1);
    if (buffered.size() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    if (!(buffered == "\n" || buffered.endsWith("\n\n"))) return;
    const QByteArray message = socket->readAll();

    QStringList links;
    bool show = false;
    for (const QByteArray& line : message.split('\n')) {
        if (line.startsWith("open ")) {
            links.append(QString::fromUtf8(line.mid(5)));
        } else if (line == "show") {
            show = true;
        }
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!links.isEmpty()) emit linksReceived(links);
    if (show) emit showRequested();
}

} // namespace vistrel
