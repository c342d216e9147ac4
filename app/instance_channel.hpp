#pragma once
// The per-user local socket through which a second start of the program hands its links
// (or a plain "show the window") to the instance already running, then exits; and the
// locks that decide which start is the instance, taken before anything else so that two
// starts at the same instant never both run: one beside the socket, one in the data folder
// (two starts with different runtime folders still share one database), and on the data
// folder itself, which no lock file standing in the way can undo. The holder writes
// its process id and its socket's path into both, so a start that finds the data folder
// taken hands over to the holder wherever it listens, and names it when it does not answer.
//
// Protocol, one connection per hand-over: lines "open <link>" or "show", then an empty
// line; the running instance answers "ok". Only processes of the same user are heard.
// Connections are served on the event loop under a deadline and a cap, so idle
// connections neither hold the program nor use up its descriptors.

#include <sys/types.h>

#include <optional>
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
    // A running copy that has answered nothing for this long, and used no processor time
    // meanwhile (or is stopped), does not answer: a start says so rather than waiting on.
    static constexpr int kAnswerCheckMs = 4000;

    // The socket in the private runtime folder; empty when there is no safe folder.
    static QString defaultSocketPath();
    // The lock in the data folder, beside the database (the folder is made 0700).
    static QString defaultDataLockPath();

    explicit InstanceChannel(QString socketPath, QString dataLockPath = {}, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The lock file beside the socket ("….sock" becomes "….lock").
    QString lockPath() const;
    QString dataLockPath() const { return dataLockPath_; }
    // Takes the instance locks (beside the socket, then in the data folder) without
    // waiting; this process keeps them while the channel lives. heldByPeer: another start
    // holds one (it runs, or is starting, or ending); this one then holds neither.
    // failed: neither can be had: the socket alone decides, as far as it can.
    using Claim = os::ipc::InstanceLock::Taken;
    Claim claim();

    enum class Handover {
        delivered,
        noInstance,
        failed,
        tooLong,
        unanswered, // the running copy (peer()) is there but does not answer
        noSocket,   // the running copy (peer()) has no socket to hand links to
    };
    // The second instance: hands the links (none: "show") to the running one. tooLong:
    // together they are more than the running one takes (kMaxMessageBytes); nothing is sent.
    Handover handOver(const QStringList& links, int timeoutMs = 5000) const;
    // A start that did not get the lock: hands over to the holder, waiting up to `waitMs`
    // for it to answer on its socket. noInstance only when the holder went away meanwhile
    // and this process has taken the lock: it is the instance now.
    Handover handOverToHolder(const QStringList& links, int waitMs = kStartingWaitMs);
    // The running copy's process id after a hand-over that found it (0: not known).
    pid_t peer() const { return peer_; }

    // What the holder of the locks wrote: its process id and, once it has tried, the path
    // of its socket (an empty path: it has none).
    struct Holder {
        pid_t pid = 0;
        std::optional<QString> socket;
    };
    Holder holder() const;

    // Whether an instance listens on the socket (nothing is handed over).
    bool instanceRunning() const;

    // The first instance: starts listening. False when the socket cannot be made or
    // another instance listens there. The file is removed when the channel goes, unless
    // another process has replaced it.
    bool listen();
    QString socketPath() const { return path_; }
    // Whether the last listen() failed because another copy answers on the socket.
    bool anotherAnswers() const { return anotherAnswers_; }

signals:
    void linksReceived(const QStringList& links);
    void showRequested();

private:
    std::string receive(std::string_view bytes);
    Handover handOverAt(const QString& socket, const QStringList& links, int timeoutMs) const;
    void publish(const std::optional<QString>& socket);

    QString path_;
    QString dataLockPath_;
    os::ipc::InstanceLock lock_;
    os::ipc::InstanceLock dataLock_;
    os::ipc::InstanceLock folderLock_; // the data folder itself
    os::ipc::LocalServer* server_ = nullptr;
    mutable pid_t peer_ = 0;
    bool anotherAnswers_ = false;
};

} // namespace vistrel
