/*
 * Owns the stored picture configurations and one session for each running picture. Edits go to
 * configs_ first, then to the database, then out as a signal; a running picture takes the edit in
 * place or is stopped and started again. A session leaves either through stop() or by reporting
 * its own end to sessionEnded(), and both hand it to retire() for later deletion. Each start, stop
 * and display change also recomputes where the pointer is hidden. The stored list is empty until
 * start() without arguments has run.
 */
#include "services/pictures/stream_controller.hpp"

#include <algorithm>
#include <random>

#include <QCollator>
#include <QTimer>

#include "core/common/log.hpp"
#include "os/backend.hpp"
#include "os/process/memory.hpp"
#include "services/displays/change_handler.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/pointer_hider.hpp"
#include "services/pictures/stream_session.hpp"
#include "services/safety/panic_guard.hpp"

namespace vistrel {

StreamController::StreamController(Uses uses, QObject* parent) : QObject(parent), uses_(std::move(uses)) {}

StreamController::~StreamController() {
    // Every session is closed before the first is deleted. Sessions already retired are children
    // of this object and go with it.
    for (auto& [id, session] : sessions_) session->close();
    sessions_.clear();
}

StreamSession* StreamController::session(const Uuid& id) const {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

void StreamController::start() {
    if (started_) return;
    started_ = true;
    std::vector<StreamConfig> loaded;
    if (const auto& store = uses_.manager.store()) {
        try {
            for (auto& [key, config] : store->load<StreamConfig>(DisplayStore::Table::stream)) loaded.push_back(config);
        } catch (const std::exception&) {
            // A failure part way through the load drops the rows already converted too, so the
            // list is either complete or empty.
            loaded.clear();
        }
    }
    // A collator loads the locale's collation data (milliseconds, at every start): made only
    // when there is something to sort.
    if (loaded.size() > 1) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Names that differ only in case compare equal, and the stable sort leaves those in the
        // order the store gave them.
        std::stable_sort(loaded.begin(), loaded.end(), [&](const StreamConfig& a, const StreamConfig& b) {
            return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
        });
    }
    configs_ = std::move(loaded);
    appendWeakChangeHandler(uses_.manager, this, [](StreamController& self, bool) { self.displaysChanged(); });
    emit configsChanged();
}

void StreamController::save(const StreamConfig& config) {
    uses_.manager.write(
        "stream", [&](const DisplayStore& store) { store.save(config, config.key(), DisplayStore::Table::stream); });
}

StreamConfig StreamController::add(StreamConfig::Source source, const std::string& name) {
    static std::random_device device;
    // Seeded once and shared by all later calls, so each new id continues the same random
    // sequence.
    static std::mt19937_64 generator(device());
    StreamConfig config = StreamConfig::makeNew(Uuid::random(generator), name, std::move(source));
    configs_.push_back(config);
    save(config);
    emit configsChanged();
    // Returned by value, since a reference into configs_ would not survive the vector growing.
    return config;
}

// Ignores an invalid config and an id that is not in the list. The session is looked up only after
// configsChanged, so a picture that a listener stopped meanwhile is not touched.
void StreamController::update(const StreamConfig& config) {
    if (!config.isValid()) return;
    auto it = std::find_if(configs_.begin(), configs_.end(), [&](const StreamConfig& c) { return c.id == config.id; });
    if (it == configs_.end()) return;
    // Copied before the entry is overwritten, because the in-place test below needs both versions.
    const StreamConfig old = *it;
    *it = config;
    save(config);
    emit configsChanged();

    StreamSession* running = session(config.id);
    if (!running) return;
    // These five settings need a new session when they change. Going from 30 to 60 frames per
    // second stops and starts the picture, while a new crop or rotation is handed to the running
    // one.
    const bool inPlace = old.source == config.source && old.target == config.target &&
                         old.framesPerSecond == config.framesPerSecond && old.showsCursor == config.showsCursor &&
                         old.hdr == config.hdr;
    if (inPlace) {
        running->setConfig(config);
        running->restartIfSizeChanged();
        // hidesPointerOnTarget is not among the compared settings, so it can change in place and
        // the set of displays has to be rebuilt.
        updatePointer();
    } else {
        stop(config.id);
        start(config.id);
    }
}

void StreamController::remove(const Uuid& id) {
    // Stopped first, so that no session runs for a configuration that is no longer listed.
    stop(id);
    const auto before = configs_.size();
    configs_.erase(std::remove_if(configs_.begin(), configs_.end(), [&](const StreamConfig& c) { return c.id == id; }),
                   configs_.end());
    if (configs_.size() != before) emit configsChanged();
    // A row the database keeps would come back at the next launch: reported like a save.
    StreamConfig key;
    // Only the id is filled in, to build the row's key. The removal is written even when the list
    // had no such entry.
    key.id = id;
    uses_.manager.write("stream removal",
                        [&](const DisplayStore& store) { store.remove(key.key(), DisplayStore::Table::stream); });
}

// Does nothing for a picture that already runs or an unknown id. A missing Screen Recording grant
// is recorded as the picture's failure and no session is made; without a permissions object that
// check is skipped.
void StreamController::start(const Uuid& id) {
    if (sessions_.count(id)) return;
    auto it = std::find_if(configs_.begin(), configs_.end(), [&](const StreamConfig& c) { return c.id == id; });
    if (it == configs_.end()) return;
    if (uses_.permissions && !uses_.permissions->screenRecording()) {
        failure_[id] = StreamTexts::permissionMissing();
        emit failureChanged();
        return;
    }
    // A new try clears the message of the last one, which otherwise stays after the picture ended.
    if (failure_.erase(id)) emit failureChanged();

    StreamSession::Environment env;
    env.manager = &uses_.manager;
    env.capture = uses_.capture;
    env.windows = windows_;
    env.luts = uses_.luts;
    env.lutCache = uses_.lutCache;
    env.ownWindows = this;
    // The callback holds a weak pointer, so a session that reports its end after the controller is
    // gone does nothing.
    QPointer<StreamController> weak(this);
    auto session = std::make_unique<StreamSession>(*it, std::move(env), [weak, id](std::optional<QString> text) {
        if (weak) weak->sessionEnded(id, std::move(text));
    });
    StreamSession& s = *session;
    // Registered before the capture starts, because the session may end during startCapture() and
    // sessionEnded() must find it here. The reference s stays valid even then, as retire() only
    // deletes later.
    sessions_.emplace(id, std::move(session));
    running_.insert(id);
    // Placed before it is shown, so the window does not appear at its initial frame and then jump.
    place(s);
    s.window().orderFront();
    s.startCapture();
    updatePointer();
    panicKeyChanged();
    emit runningChanged();
}

// A target without a display key, or one whose display is not connected, passes no display. The
// window then decides: a display target stays unplaced, a floating one needs none.
void StreamController::place(StreamSession& s) {
    const std::string* key = displayKey(s.config().target);
    s.window().place(s.config(), s.sourcePixels(),
                     key ? uses_.manager.display(std::string_view(*key)) : std::nullopt);
}

void StreamController::retire(std::unique_ptr<StreamSession> session) {
    // Deleted once the event loop is back, and with the controller at the latest: a session
    // holds the capture and its connection, which must not outlive their owners.
    StreamSession* s = session.release();
    s->setParent(this);
    s->deleteLater();
}

void StreamController::stop(const Uuid& id) {
    if (auto it = sessions_.find(id); it != sessions_.end()) {
        std::unique_ptr<StreamSession> session = std::move(it->second);
        // Taken out of the map before close(), so anything that close() sets off no longer finds
        // this session as running.
        sessions_.erase(it);
        session->close();
        retire(std::move(session)); // it may be the caller further up the stack
    }
    running_.erase(id);
    updatePointer();
    panicKeyChanged();
    emit runningChanged();
}

void StreamController::stopAll() {
    // A copy, because stop() erases from running_ while the loop goes on.
    const std::set<Uuid> ids = running_;
    for (const Uuid& id : ids) stop(id);
}

// Considers only floating pictures whose source is this display; one that covers another display
// is left alone. With none stored, the first press adds one under displayName and starts it, the
// second stops it, and the third starts the stored one again.
void StreamController::toggleWindowPicture(const std::string& displayKey, const std::string& displayName) {
    auto ofDisplay = [&](const StreamConfig& c) {
        const std::string* source = vistrel::displayKey(c.source);
        return source && *source == displayKey && std::holds_alternative<StreamConfig::FloatingWindow>(c.target);
    };
    // A running picture first, so pressing again stops what the first press started even
    // when an older stored picture of the display comes before it.
    auto running = std::find_if(configs_.begin(), configs_.end(),
                                [&](const StreamConfig& c) { return ofDisplay(c) && running_.count(c.id); });
    if (running != configs_.end()) {
        // Copied, because stop() emits signals and a listener may change configs_ under the
        // iterator.
        const Uuid id = running->id;
        stop(id);
        return;
    }
    auto stored = std::find_if(configs_.begin(), configs_.end(), ofDisplay);
    const Uuid id = stored != configs_.end() ? stored->id : add(StreamConfig::DisplaySource{displayKey}, displayName).id;
    start(id);
}

// The session reports its own end here, so it is not closed again, only retired. Without a text it
// ended normally and no failure is recorded.
void StreamController::sessionEnded(const Uuid& id, std::optional<QString> text) {
    if (auto it = sessions_.find(id); it != sessions_.end()) {
        std::unique_ptr<StreamSession> session = std::move(it->second);
        sessions_.erase(it);
        retire(std::move(session)); // ending from inside its own call
    }
    running_.erase(id);
    updatePointer();
    if (text) {
        failure_[id] = *text;
        emit failureChanged();
    }
    panicKeyChanged();
    emit runningChanged();
}

void StreamController::displaysChanged() {
    std::set<std::string> connected;
    for (const auto& d : uses_.manager.displays()) connected.insert(d.key);
    std::vector<Uuid> gone;
    for (auto& [id, session] : sessions_) {
        const std::string* from = displayKey(session->config().source);
        const std::string* to = displayKey(session->config().target);
        // A picture needs its source display and its target display, as far as it has them. Losing
        // either stops it, and nothing here starts it again when the display returns.
        if ((from && !connected.count(*from)) || (to && !connected.count(*to))) {
            // Collected and stopped after the loop, since stop() erases from sessions_ and would
            // invalidate the iterator in use.
            gone.push_back(id);
            continue;
        }
        place(*session);
        // A display that is still there is followed: another mode gives it another size.
        if (from && uses_.capture) {
            if (auto display = uses_.manager.display(std::string_view(*from)))
                if (auto pixels = uses_.capture->displayPixels(display->id)) session->sourceMayHaveResized(*pixels);
        }
    }
    for (const Uuid& id : gone) stop(id);
    updatePointer();
}

// Rebuilds the whole set from the running sessions instead of adding and removing displays. Two
// pictures on one display therefore count once, and the pointer stays hidden there until the last
// of them is gone.
void StreamController::updatePointer() {
    if (!uses_.pointer) return;
    std::set<std::uint32_t> displays;
    for (const auto& [id, session] : sessions_) {
        if (!session->config().hidesPointerOnTarget) continue;
        const std::string* key = displayKey(session->config().target);
        if (!key) continue;
        // A target that is not connected has no id to hide over, so it is left out until a display
        // change brings it back.
        if (auto d = uses_.manager.display(std::string_view(*key))) displays.insert(d->id);
    }
    uses_.pointer->hide(displays);
}

void StreamController::panicKeyChanged() {
    // Runs on each start and stop, after sessions_ has changed, so the hot key can follow whether
    // pictures are running.
    if (uses_.safety) uses_.safety->updatePanicHotKey();
    // The frames, filter buffers and windows of the pictures are large and freed in a burst:
    // once the last picture's session and window are gone (deleted later), the heap gives its
    // free pages back, so the program returns to its idle size.
    if (sessions_.empty() && !releaseQueued_) {
        releaseQueued_ = true;
        QTimer::singleShot(kReleaseDelayMs, this, [this] {
            releaseQueued_ = false;
            // Checked again after the delay: a picture started in the meantime keeps its memory,
            // and the next stop that leaves no session queues a new release.
            if (sessions_.empty()) os::releaseFreeMemory();
        });
    }
}

// Hidden and minimised windows are left out. The outer frame is used so that the title bar and
// border are covered as well as the picture.
std::vector<Rect> StreamController::pictureWindowFrames() const {
    std::vector<Rect> frames;
    for (const auto& [id, session] : sessions_)
        if (session->window().isShowing()) frames.push_back(session->window().outerFrame());
    return frames;
}

} // namespace vistrel
