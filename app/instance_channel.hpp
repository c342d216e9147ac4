#pragma once
// The per-user local socket through which a second start of the program hands its links
// (or a plain "show the window") to the instance already running, then exits.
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

    // The socket in the private runtime folder; empty when there is no safe folder.
    static QString defaultSocketPath();

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    enum class Handover { delivered, noInstance, failed };
    // The second instance: hands the links (none: "show") to the running one.
    Handover handOver(const QStringList& links, int timeoutMs = 5000) const;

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
    os::ipc::LocalServer* server_ = nullptr;
};

} // namespace vistrel
