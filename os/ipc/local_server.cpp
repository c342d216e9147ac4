#include "os/ipc/local_server.hpp"

#include <malloc.h>

#include <optional>

#include <QSocketNotifier>
#include <QTimer>

namespace vistrel::os::ipc {

// One exchange. Its notifiers and its deadline timer are its children, so nothing of it
// stays armed once it is gone. A request that is whole on arrival and a reply taken at once
// (the usual case) never need them: they are made only when the exchange has to wait.
class LocalServer::Connection : public QObject {
public:
    Connection(LocalServer& server, Descriptor fd, std::uint64_t number)
        : QObject(&server), server_(server), fd_(std::move(fd)), number_(number),
          came_(std::chrono::steady_clock::now()) {}

    ~Connection() override {
        // The notifiers go before the descriptor they watch is closed.
        delete reader_;
        delete writer_;
    }

    void read() {
        const std::size_t limit = server_.options_.requestLimit + 1;
        const std::size_t before = bytes_.size();
        const IoResult result = readAvailable(fd_.get(), bytes_, limit);
        if (bytes_.size() > before) {
            received_ += bytes_.size() - before;
            lastByte_ = std::chrono::steady_clock::now();
        }
        if (!bytes_.empty()) heard_ = true;
        if (server_.complete_(bytes_)) answer(Ending::complete);
        else if (bytes_.size() >= limit) answer(Ending::limit);
        else if (result == IoResult::closed) answer(Ending::closed);
        else waitForBytes();
    }

    std::uint64_t number() const { return number_; }

    // Bytes a second the request has come at so far, when it counts as slow: still being
    // sent, judged only once `slowAfter` has passed since it came (a client of a burst may
    // connect a moment before it writes), and silent, slower than the server's minimum on
    // average, or with nothing new for `slowAfter` (a quick start, then a trickle). Nothing
    // otherwise.
    std::optional<double> slowRate(std::chrono::steady_clock::time_point now) const {
        if (answered_ || ended_) return std::nullopt;
        const auto age = now - came_;
        if (age < server_.options_.slowAfter) return std::nullopt;
        if (!heard_) return 0.0;
        const double seconds = std::chrono::duration<double>(age).count();
        const double rate = static_cast<double>(received_) / seconds;
        const bool stalled = now - lastByte_ >= server_.options_.slowAfter;
        if (rate >= static_cast<double>(server_.options_.minimumRate) && !stalled) return std::nullopt;
        return rate;
    }

    // When it can first be judged slow: `slowAfter` after it came, while it is still sending
    // its request. Nothing once answered.
    std::optional<std::chrono::steady_clock::time_point> judgedFrom() const {
        if (answered_ || ended_) return std::nullopt;
        return came_ + server_.options_.slowAfter;
    }

    // Gives its slot to a newcomer.
    void evict() {
        if (answered_) {
            end();
            return;
        }
        answer(Ending::evicted);
    }

    // Ends it as its deadline would.
    void expire() {
        if (!answered_ && server_.options_.answerAtDeadline) {
            answer(Ending::deadline);
            return;
        }
        end();
    }

private:
    void waitForBytes() {
        if (reader_) return;
        reader_ = new QSocketNotifier(static_cast<qintptr>(fd_.get()), QSocketNotifier::Read, this);
        connect(reader_, &QSocketNotifier::activated, this, [this] { read(); });
        startDeadline();
    }

    void startDeadline() {
        if (!deadline_) {
            deadline_ = new QTimer(this);
            deadline_->setSingleShot(true);
            connect(deadline_, &QTimer::timeout, this, [this] { expire(); });
        }
        deadline_->start(server_.options_.deadline);
    }

    void answer(Ending ending) {
        if (reader_) reader_->setEnabled(false);
        answered_ = true;
        reply_ = server_.responder_(bytes_, ending);
        bytes_.clear();
        write();
    }

    void write() {
        const IoResult result = sendAvailable(fd_.get(), reply_, sent_);
        if (result == IoResult::wouldBlock) {
            if (!writer_) {
                // The deadline starts again for taking the reply.
                startDeadline();
                writer_ = new QSocketNotifier(static_cast<qintptr>(fd_.get()), QSocketNotifier::Write, this);
                connect(writer_, &QSocketNotifier::activated, this, [this] { write(); });
            }
            return;
        }
        end();
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        if (writer_) writer_->setEnabled(false);
        if (reader_) reader_->setEnabled(false);
        if (deadline_) deadline_->stop();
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
    std::uint64_t number_ = 0;
    std::chrono::steady_clock::time_point came_;
    std::chrono::steady_clock::time_point lastByte_;
    std::size_t received_ = 0;
    bool heard_ = false;
    bool answered_ = false;
    bool ended_ = false;
};

LocalServer::LocalServer(Options options, Complete complete, Handler handler, QObject* parent)
    : LocalServer(std::move(options), std::move(complete),
                  Responder([handler = std::move(handler)](std::string_view request, Ending ending) {
                      return ending == Ending::evicted ? std::string() : handler(request);
                  }),
                  parent) {}

LocalServer::LocalServer(Options options, Complete complete, Responder responder, QObject* parent)
    : QObject(parent), options_(std::move(options)), complete_(std::move(complete)), responder_(std::move(responder)) {
    release_ = new QTimer(this);
    release_->setSingleShot(true);
    connect(release_, &QTimer::timeout, this, [this] { releaseIfQuiet(); });
    recheck_ = new QTimer(this);
    recheck_->setSingleShot(true);
    connect(recheck_, &QTimer::timeout, this, [this] {
        if (!notifier_) return;
        if (busy_->isActive()) {
            // Within the grace of the waiting ones: as soon as a connection has gone slow,
            // the next waiting one takes its slot, without waiting out the grace.
            if (slowest()) {
                notifier_->setEnabled(true);
                acceptAll();
            } else {
                recheckWhenJudged();
            }
            return;
        }
        if (!paused_) return;
        paused_ = false;
        notifier_->setEnabled(true);
        acceptAll();
    });
    busy_ = new QTimer(this);
    busy_->setSingleShot(true);
    busy_->setTimerType(Qt::PreciseTimer);
    connect(busy_, &QTimer::timeout, this, [this] {
        // A connection too young to be judged may yet turn out slow and give its slot up:
        // the waiting ones wait for that rather than being turned away.
        if (options_.evictSlowWhenFull && open_ >= options_.connectionLimit && !slowest()) {
            if (const auto wait = untilJudged()) {
                busy_->start(*wait);
                return;
            }
        }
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
    recheck_->stop();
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
    // A batch of what waits now, then back to the event loop: the notifier fires again
    // while the queue holds more, and in between timers, other sockets, the display
    // server's events and connections waiting for their bytes get their turn. A request
    // already complete on arrival is answered here and frees its slot at once.
    for (int taken = 0; taken < kAcceptBatch && listener_.isOpen(); ++taken) {
        Connection* slow = options_.evictSlowWhenFull && open_ >= options_.connectionLimit ? slowest() : nullptr;
        if (options_.waitWhenFull && open_ >= options_.connectionLimit && !slow) {
            // Full: the rest wait in the listen queue until a slot frees, or until one of
            // the connections has been slow long enough to give its slot up.
            paused_ = true;
            notifier_->setEnabled(false);
            recheckWhenJudged();
            return;
        }
        // While some connection is too young to be judged, nobody is turned away yet: it may
        // turn out slow and give its slot up.
        const bool mayFree = turningAway_ && options_.evictSlowWhenFull && untilJudged().has_value();
        if (!options_.waitWhenFull && (!turningAway_ || mayFree) && open_ >= options_.connectionLimit && !slow) {
            // Full (the cap was lowered under it): the rest wait in the queue for the grace,
            // as below, before any is turned away.
            notifier_->setEnabled(false);
            waitForASlot();
            return;
        }
        Descriptor fd;
        const auto accepted = listener_.accept(fd);
        if (accepted == Listener::Accepted::none) return;
        if (accepted == Listener::Accepted::refused) {
            emit exchanged();
            continue;
        }
        // Only once somebody is really waiting does a slow one give up its slot (its short
        // answer may still be on its way: the newcomer is served all the same).
        if (slow) slow->evict();
        if (open_ >= options_.connectionLimit && !slow) turnAway(std::move(fd));
        else serve(std::move(fd));
        if (!options_.waitWhenFull && !turningAway_ && open_ >= options_.connectionLimit) {
            // Full. The rest wait in the listen queue for a moment: in a burst, slots free
            // as the first requests are answered. If none frees in time the waiting ones
            // are told the server is busy rather than kept waiting for the deadline.
            notifier_->setEnabled(false);
            waitForASlot();
            return;
        }
    }
}

void LocalServer::waitForASlot() {
    // The grace runs from the moment the server became full, not again at each look.
    if (!busy_->isActive()) busy_->start(kBusyGraceMs);
    recheckWhenJudged();
}

std::optional<std::chrono::milliseconds> LocalServer::untilJudged() const {
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> first;
    for (Connection* connection : connections_) {
        const auto from = connection->judgedFrom();
        if (from && *from > now && (!first || *from < *first)) first = from;
    }
    if (!first) return std::nullopt;
    // Rounded up, so that it is old enough when the timer fires.
    return std::chrono::ceil<std::chrono::milliseconds>(*first - now) + std::chrono::milliseconds(1);
}

void LocalServer::recheckWhenJudged() {
    if (!options_.evictSlowWhenFull) return;
    // The next moment a connection can be judged; with every one judged already (all
    // sending at a real client's pace), a look now and then for one that stalls.
    const auto wait = untilJudged().value_or(std::chrono::milliseconds(kRecheckMs));
    recheck_->start(std::min(wait, std::chrono::milliseconds(kRecheckMs)));
}

void LocalServer::turnAway(Descriptor fd) {
    std::size_t sent = 0;
    if (!options_.busyReply.empty()) sendAvailable(fd.get(), options_.busyReply, sent);
    fd.reset();
    emit exchanged();
}

LocalServer::Connection* LocalServer::slowest() const {
    const auto now = std::chrono::steady_clock::now();
    Connection* found = nullptr;
    double foundRate = 0;
    for (Connection* connection : connections_) {
        const auto rate = connection->slowRate(now);
        if (!rate) continue;
        if (!found || *rate < foundRate || (*rate == foundRate && connection->number() < found->number())) {
            found = connection;
            foundRate = *rate;
        }
    }
    return found;
}

void LocalServer::serve(Descriptor fd) {
    ++open_;
    auto* connection = new Connection(*this, std::move(fd), ++accepted_);
    connections_.insert(connection);
    serving_ = connection;
    connection->read();
    serving_ = nullptr;
    // Answered on arrival: it is out of its own calls now, so it goes at once rather than
    // waiting for the loop.
    if (!connections_.count(connection)) delete connection;
}

void LocalServer::finished(Connection* connection) {
    if (!connections_.erase(connection)) return;
    --open_;
    // Still inside its own call: serve() deletes it when that returns, the loop otherwise.
    if (connection != serving_) connection->deleteLater();
    ++exchanges_;
    if (open_ == 0 && !release_->isActive() && exchanges_ - exchangesAtTrim_ >= kReleaseAfterExchanges)
        release_->start(kReleaseAfterMs);
    emit exchanged();
    if (paused_ && notifier_ && open_ < options_.connectionLimit) {
        // A slot is free: the queue is read again (the notifier fires while it holds any).
        paused_ = false;
        recheck_->stop();
        notifier_->setEnabled(true);
    } else if (busy_->isActive() && open_ < options_.connectionLimit) {
        // A slot is free: take the next ones from the queue.
        busy_->stop();
        notifier_->setEnabled(true);
        QMetaObject::invokeMethod(this, [this] { acceptAll(); }, Qt::QueuedConnection);
    }
}

void LocalServer::releaseIfQuiet() {
    // Still busy: look again later. Quiet since the last look: what the exchanges took from
    // the heap goes back to the system instead of staying with the process at its peak.
    if (exchanges_ != exchangesAtRelease_ || open_ > 0) {
        exchangesAtRelease_ = exchanges_;
        release_->start(kReleaseAfterMs);
        return;
    }
    if (exchanges_ - exchangesAtTrim_ < kReleaseAfterExchanges) return;
    exchangesAtTrim_ = exchanges_;
    ::malloc_trim(0);
}

} // namespace vistrel::os::ipc
