#pragma once
// The per-user local socket through which a second start of the program hands its links
// (or a plain "show the window") to the instance already running, then exits; and the
// per-user lock beside it that decides which start is the instance, taken before anything
// else so that two starts at the same instant never both run.
//
// Protocol, one connection per hand-over: lines "open <link>" or "show", then an empty
// line; the running instance answers "ok". Only processes of the same user are heard.
// Connections are served on the event loop under a deadline and a cap, so idle
// connections neither hold the program nor use up its descriptors.

#include <string>
#include <string_view>

#include <QObject>
#include <QString>
#include <QStringList>

#include "os/ipc/instance_lock.hpp"

namespace vistrel {
namespace os::ipc {
class LocalServer;
}

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSocketName = "com.qelvora.vistrel.instance.sock";
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    static constexpr int kConnectionLimit = 128;
    static constexpr int kDeadlineMs = 2000;
    // How long a start waits for the instance that holds the lock to take its links: that
    // one may itself be starting (a sanitised build on a busy machine takes many seconds
    // before it answers).
    static constexpr int kStartingWaitMs = 30000;

    // The socket in the private runtime folder; empty when there is no safe folder.
    static QString defaultSocketPath();

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The lock file beside the socket ("….sock" becomes "….lock").
    QString lockPath() const;
    // Takes the instance lock without waiting; this process keeps it while the channel
    // lives. heldByPeer: another start holds it (it runs, or is starting, or ending).
    // failed: no lock can be had (no safe folder): the socket alone decides, as far as it can.
    using Claim = os::ipc::InstanceLock::Taken;
    Claim claim();

    enum class Handover { delivered, noInstance, failed, tooLong };
    // The second instance: hands the links (none: "show") to the running one. tooLong:
    // together they are more than the running one takes (kMaxMessageBytes); nothing is sent.
    Handover handOver(const QStringList& links, int timeoutMs = 5000) const;
    // A start that did not get the lock: hands over to the holder, waiting up to `waitMs`
    // for it to answer on its socket. noInstance only when the holder went away meanwhile
    // and this process has taken the lock: it is the instance now.
    Handover handOverToHolder(const QStringList& links, int waitMs = kStartingWaitMs);

    // Whether an instance listens on the socket (nothing is handed over).
    bool instanceRunning() const;

    // The first instance: starts listening. False when the socket cannot be made or
    // another instance listens there. The file is removed when the channel goes, unless
    // another process has replaced it.
    bool listen();
    QString socketPath() const { return path_; }

signals:
    void linksReceived(const QStringList& links);
    void showRequested();

private:
    std::string receive(std::string_view bytes);

    QString path_;
    os::ipc::InstanceLock lock_;
    os::ipc::LocalServer* server_ = nullptr;
};

} // namespace vistrel
