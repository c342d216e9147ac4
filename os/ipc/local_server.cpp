#include "os/ipc/local_server.hpp"

#include <QSocketNotifier>
#include <QTimer>

namespace vistrel::os::ipc {

// One exchange. Its notifiers and its deadline timer are its children, so nothing of it
// stays armed once it is gone.
class LocalServer::Connection : public QObject {
public:
    Connection(LocalServer& server, Descriptor fd) : QObject(&server), server_(server), fd_(std::move(fd)) {
        reader_ = new QSocketNotifier(static_cast<qintptr>(fd_.get()), QSocketNotifier::Read, this);
        connect(reader_, &QSocketNotifier::activated, this, [this] { read(); });
        deadline_ = new QTimer(this);
        deadline_->setSingleShot(true);
        connect(deadline_, &QTimer::timeout, this, [this] { expire(); });
        deadline_->start(server_.options_.deadline);
    }

    ~Connection() override {
        // The notifiers go before the descriptor they watch is closed.
        delete reader_;
        delete writer_;
    }

    void read() {
        const std::size_t limit = server_.options_.requestLimit + 1;
        const IoResult result = readAvailable(fd_.get(), bytes_, limit);
        if (server_.complete_(bytes_)) answer(Ending::complete);
        else if (bytes_.size() >= limit) answer(Ending::limit);
        else if (result == IoResult::closed) answer(Ending::closed);
    }

private:
    void answer(Ending ending) {
        reader_->setEnabled(false);
        answered_ = true;
        reply_ = server_.responder_(bytes_, ending);
        bytes_.clear();
        deadline_->start(server_.options_.deadline);
        write();
    }

    void write() {
        const IoResult result = sendAvailable(fd_.get(), reply_, sent_);
        if (result == IoResult::wouldBlock) {
            if (!writer_) {
                writer_ = new QSocketNotifier(static_cast<qintptr>(fd_.get()), QSocketNotifier::Write, this);
                connect(writer_, &QSocketNotifier::activated, this, [this] { write(); });
            }
            return;
        }
        end();
    }

    void expire() {
        if (!answered_ && server_.options_.answerAtDeadline) {
            answer(Ending::deadline);
            return;
        }
        end();
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        if (writer_) writer_->setEnabled(false);
        reader_->setEnabled(false);
        deadline_->stop();
        // Input left unread would make the close a reset, which can overtake the reply.
        if (answered_) discardAvailable(fd_.get());
        fd_.reset();
        server_.finished(this);
    }

    LocalServer& server_;
    Descriptor fd_;
    QSocketNotifier* reader_ = nullptr;
    QSocketNotifier* writer_ = nullptr;
    QTimer* deadline_ = nullptr;
    std::string bytes_;
    std::string reply_;
    std::size_t sent_ = 0;
    bool answered_ = false;
    bool ended_ = false;
};

LocalServer::LocalServer(Options options, Complete complete, Handler handler, QObject* parent)
    : LocalServer(std::move(options), std::move(complete),
                  Responder([handler = std::move(handler)](std::string_view request, Ending) { return handler(request); }),
                  parent) {}

LocalServer::LocalServer(Options options, Complete complete, Responder responder, QObject* parent)
    : QObject(parent), options_(std::move(options)), complete_(std::move(complete)), responder_(std::move(responder)) {
    busy_ = new QTimer(this);
    busy_->setSingleShot(true);
    connect(busy_, &QTimer::timeout, this, [this] {
        // Still full: everything waiting now is turned away, then accepting goes on.
        turningAway_ = true;
        acceptAll();
        turningAway_ = false;
        if (notifier_) notifier_->setEnabled(true);
    });
}

LocalServer::~LocalServer() { close(); }

Listener::Opened LocalServer::open(const std::string& path) {
    if (isOpen()) return Listener::Opened::ok;
    const auto opened = listener_.open(path, options_.backlog);
    if (opened == Listener::Opened::ok) listening();
    return opened;
}

Listener::Opened LocalServer::openLoopback(std::uint16_t port) {
    if (isOpen()) return Listener::Opened::ok;
    const auto opened = listener_.openLoopback(port, options_.backlog);
    if (opened == Listener::Opened::ok) listening();
    return opened;
}

void LocalServer::listening() {
    paused_ = false;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(listener_.descriptor()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptAll(); });
}

void LocalServer::close() {
    busy_->stop();
    delete notifier_;
    notifier_ = nullptr;
    paused_ = false;
    const auto connections = std::move(connections_);
    connections_.clear();
    for (auto* connection : connections) delete connection;
    open_ = 0;
    listener_.close();
}

void LocalServer::serveWaiting() {
    if (notifier_ && notifier_->isEnabled()) acceptAll();
}

void LocalServer::acceptAll() {
    // Everything waiting now, so that a burst is taken in one turn of the loop; a request
    // already complete on arrival is answered here and frees its slot at once.
    while (listener_.isOpen()) {
        if (options_.waitWhenFull && open_ >= options_.connectionLimit) {
            // Full: the rest wait in the listen queue until a slot frees.
            paused_ = true;
            notifier_->setEnabled(false);
            return;
        }
        Descriptor fd;
        const auto accepted = listener_.accept(fd);
        if (accepted == Listener::Accepted::none) return;
        if (accepted == Listener::Accepted::refused) {
            emit exchanged();
            continue;
        }
        if (open_ >= options_.connectionLimit) turnAway(std::move(fd));
        else serve(std::move(fd));
        if (!options_.waitWhenFull && !turningAway_ && open_ >= options_.connectionLimit) {
            // Full. The rest wait in the listen queue for a moment: in a burst, slots free
            // as the first requests are answered. If none frees in time the waiting ones
            // are told the server is busy rather than kept waiting for the deadline.
            notifier_->setEnabled(false);
            busy_->start(kBusyGraceMs);
            return;
        }
    }
}

void LocalServer::turnAway(Descriptor fd) {
    std::size_t sent = 0;
    if (!options_.busyReply.empty()) sendAvailable(fd.get(), options_.busyReply, sent);
    fd.reset();
    emit exchanged();
}

void LocalServer::serve(Descriptor fd) {
    ++open_;
    auto* connection = new Connection(*this, std::move(fd));
    connections_.insert(connection);
    connection->read();
}

void LocalServer::finished(Connection* connection) {
    if (!connections_.erase(connection)) return;
    --open_;
    connection->deleteLater();
    emit exchanged();
    if (paused_ && notifier_ && open_ < options_.connectionLimit) {
        // A slot is free: the queue is read again (the notifier fires while it holds any).
        paused_ = false;
        notifier_->setEnabled(true);
    } else if (busy_->isActive() && open_ < options_.connectionLimit) {
        // A slot is free: take the next ones from the queue.
        busy_->stop();
        notifier_->setEnabled(true);
        QMetaObject::invokeMethod(this, [this] { acceptAll(); }, Qt::QueuedConnection);
    }
}

} // namespace vistrel::os::ipc
