/*
 * Carries a picture's frames from its source to its window. startCapture defers to finishStart,
 * which finds the source, sizes the request and starts a Worker; the Worker's thread reads and
 * filters frames and posts them to frameArrived on the main thread. generation_ ties those posted
 * calls to the capture that sent them, so calls left over from a stopped capture are ignored. The
 * window's callbacks drive the rest: visibility starts and stops the capture, a finished resize
 * may restart it, and moved filters rebuild the chain. A source that cannot be found or read goes
 * through end, which closes the session and reports the text.
 */
#include "services/pictures/stream_session.hpp"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QTimer>

#include "core/pictures/stream_geometry.hpp"
#include "services/displays/display_manager.hpp"
#include "services/pictures/lut_cache.hpp"

namespace vistrel {

namespace StreamTexts {
// Stored and passed on as their English keys; the page translates them where it shows them.
QString permissionMissing() { return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "This needs the screen-capture permission.")); }
QString cannotCapture() {
    return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "The screen can't be captured. Check the screen-capture permission."));
}
QString displayMissing() { return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "The display to show isn't connected.")); }
QString windowMissing() { return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "The window to show isn't open.")); }
QString sourceGone() { return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "The picture stopped: what it showed is gone.")); }
QString showsItself() {
    return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "A display can't show a picture of itself here: the picture would capture itself."));
}
} // namespace StreamTexts

// The capture thread of one capture: reads at the picture's rate, draws the filters in and
// hands each frame to the main thread. At most three frames wait for the main thread;
// further frames are dropped, never queued.
struct StreamSession::Worker {
    static constexpr int kQueueDepth = 3;

    std::unique_ptr<os::CaptureStream> stream;
    std::chrono::nanoseconds interval{};
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex as well. It is never cleared, so a halted worker cannot run again; the next
    // start makes a new one.
    bool stop = false;
    std::shared_ptr<const ImageFilter> filter; // guarded by mutex
    // Frames posted but not yet handled. It is shared because a posted call can still be queued
    // after stopCapture has deleted the worker, and that call counts itself down.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
    std::thread thread;

    // Takes effect at the next frame: run copies the pointer under the lock, so a frame being
    // drawn keeps its old filter alive until it is done.
    void setFilter(std::shared_ptr<const ImageFilter> f) {
        std::lock_guard lock(mutex);
        filter = std::move(f);
    }

    // Body of the capture thread. It leaves on a failed read or on stop, and touches the session
    // only through calls queued to the main thread.
    void run(StreamSession* session, std::uint64_t generation) {
        ImageFilter::Scratch scratch;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            auto frame = std::make_shared<Image>();
            if (!stream->read(*frame)) {
                // The thread cannot join itself, so it only reports; streamStopped joins it on the
                // main thread. If a stop came first, the generation no longer matches and the
                // report is ignored.
                QMetaObject::invokeMethod(session, [session, generation] { session->streamStopped(generation); },
                                          Qt::QueuedConnection);
                return;
            }
            std::shared_ptr<const ImageFilter> f;
            {
                std::lock_guard lock(mutex);
                if (stop) return;
                f = filter;
            }
            // An empty frame: the source shows nothing for now (a minimised window); the
            // window keeps the last one.
            if (frame->width > 0 && frame->height > 0 && waiting->load() < kQueueDepth) {
                // The queue was checked before this point, so a dropped frame costs no filter
                // work. Only this thread counts up, so the count cannot pass three.
                if (f && !f->empty()) f->apply(*frame, scratch);
                ++*waiting;
                std::shared_ptr<const Image> done = std::move(frame);
                QMetaObject::invokeMethod(
                    session,
                    [session, generation, done, counter = waiting, source = stream->sourceSize()] {
                        --*counter;
                        session->frameArrived(generation, done, source);
                    },
                    Qt::QueuedConnection);
            }
            // The schedule advances from the planned time, not from the end of the work, so small
            // delays don't add up. With 40 ms between frames, a turn of 10 ms waits 30 ms; a turn
            // of 50 ms is late, so next becomes now and the loop goes on without waiting.
            next += interval;
            const auto now = std::chrono::steady_clock::now();
            if (next < now) next = now; // behind: no burst to catch up
            std::unique_lock lock(mutex);
            if (wake.wait_until(lock, next, [this] { return stop; })) return;
        }
    }

    // Main thread only, as it joins. It blocks until a read or filter in progress is done; only
    // the wait between frames is cut short.
    void halt() {
        {
            // Set under the lock so that the thread cannot check stop, miss the wake-up and then
            // sleep out its whole interval.
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};

// Makes the window and its callbacks and builds the first filter, but captures nothing until
// startCapture. The manager, the table cache and ownWindows are kept as plain pointers and must
// outlive the session.
StreamSession::StreamSession(StreamConfig config, Environment environment, std::function<void(std::optional<QString>)> onEnd)
    : config_(std::move(config)), env_(std::move(environment)), onEnd_(std::move(onEnd)) {
    if (!env_.luts && env_.lutCache)
        env_.luts = [cache = env_.lutCache](const std::string& path) { return cache->lut(path); };
    window_ = env_.windows ? env_.windows(config_) : nullptr;
    // With no factory, or one that returns null, the headless window stands in, so window_ is
    // never null in the rest of the code.
    if (!window_) window_ = std::make_unique<HeadlessPictureWindow>(config_);
    window_->onClose = [this] {
        if (closed_) return;
        close();
        if (onEnd_) onEnd_(std::nullopt);
    };
    window_->onVisibilityChanged = [this] { visibilityChanged(); };
    // During a resize only the layout follows; the capture size is looked at once, when the resize
    // ends.
    window_->onResized = [this] { window_->apply(config_, sourcePixels_); };
    window_->onResizeEnded = [this] { restartIfSizeChanged(); };
    window_->onFiltersMoved = [this] { rebuildFilter(); };
    // A table is read off the main thread: the chain takes it when it is there.
    if (env_.lutCache) {
        // The cache reports every table it finishes, so the path is compared first; a table of
        // another picture leaves this chain alone.
        connect(env_.lutCache, &LutCache::finished, this, [this](const QString& path) {
            if (config_.filters.lutPath && *config_.filters.lutPath == path.toStdString()) rebuildFilter();
        });
    }
    rebuildFilter();
}

// The thread must be joined before the members go: it uses the worker's stream and posts to this
// object, and destroying a joinable std::thread ends the program.
StreamSession::~StreamSession() {
    if (worker_) worker_->halt();
}

void StreamSession::setConfig(const StreamConfig& config) {
    config_ = config;
    window_->apply(config_, sourcePixels_);
    rebuildFilter();
}

// Builds the chain anew from the config and the tables available now, so it can be called again
// whenever either changes. filter_ is kept for the next worker too, as a capture may not be
// running.
void StreamSession::rebuildFilter() {
    const FilterChain chain = filterChain(config_.filters, env_.luts);
    // A window that draws the filters itself gets the chain; the capture thread then only
    // reads frames.
    if (window_->drawsFilters()) {
        window_->setFilters(chain);
        filter_ = std::make_shared<const ImageFilter>();
    } else {
        filter_ = std::make_shared<const ImageFilter>(chain);
    }
    if (worker_) worker_->setFilter(filter_);
}

// Does nothing while a capture runs or is being started, so repeated visibility changes cannot
// start two. The timer is bound to this object and is dropped if the session is deleted first.
void StreamSession::startCapture() {
    if (worker_ || starting_ || closed_) return;
    starting_ = true;
    // The rest runs from the event loop, like every later turn of the capture: the caller
    // (the controller's start) finishes its own work first.
    QTimer::singleShot(0, this, [this] { finishStart(); });
}

// The closed_ check keeps onEnd_ to one call. The callback must not delete the session directly,
// because starting_ is still written after it.
void StreamSession::end(const QString& text) {
    if (!closed_) {
        close();
        if (onEnd_) onEnd_(text);
    }
    starting_ = false;
}

void StreamSession::finishStart() {
    if (closed_) {
        starting_ = false;
        return;
    }
    auto& capture = env_.capture;
    // A stored rate that is not one of the allowed ones (0, negative, 25…) cannot pace a
    // capture; it ends the picture instead of dividing by it.
    if (!capture || !StreamConfig::isAllowedFrameRate(config_.framesPerSecond)) return end(StreamTexts::cannotCapture());

    os::CaptureRequest request;
    // Set again only for a display source, so elsewhere an empty value means that a window is
    // being captured.
    sourceDisplay_.reset();
    if (auto* source = std::get_if<StreamConfig::DisplaySource>(&config_.source)) {
        auto info = env_.manager ? env_.manager->display(std::string_view(source->key)) : std::nullopt;
        auto pixels = info ? capture->displayPixels(info->id) : std::nullopt;
        if (!info || !pixels) return end(StreamTexts::displayMissing());
        const std::string* target = displayKey(config_.target);
        // Refused only where the capture sees this program's own windows; elsewhere a display may
        // show itself.
        if (target && *target == source->key && capture->seesOwnWindows()) return end(StreamTexts::showsItself());
        request.kind = os::CaptureRequest::Kind::display;
        request.display = info->id;
        sourceDisplay_ = info->id;
        sourcePixels_ = *pixels;
    } else {
        const auto& wanted = std::get<StreamConfig::WindowSource>(config_.source);
        auto windows = capture->windows();
        // No list at all means that capturing failed; an empty list or no match means that the
        // window is missing. The two end with different texts.
        if (!windows) return end(StreamTexts::cannotCapture());
        std::vector<const os::CaptureWindow*> candidates;
        for (const auto& w : *windows)
            if (!w.ours && w.appClass == wanted.bundleID && w.layer == 0 && w.frame.width > 60) candidates.push_back(&w);
        if (candidates.empty()) return end(StreamTexts::windowMissing());
        // The first candidate is the fallback: an exact title match wins, but a window whose title
        // has changed since it was chosen is still found through its application.
        const os::CaptureWindow* chosen = candidates.front();
        if (!wanted.title.empty())
            for (const auto* w : candidates)
                if (w->title == wanted.title) {
                    chosen = w;
                    break;
                }
        request.kind = os::CaptureRequest::Kind::window;
        request.window = chosen->id;
        // Window frames are scaled up to pixels: an 800 by 600 frame at scale 2 gives 1600 by
        // 1200.
        sourcePixels_ = {chosen->frame.width * window_->scale(), chosen->frame.height * window_->scale()};
    }

    window_->apply(config_, sourcePixels_);
    const std::string* targetKey = displayKey(config_.target);
    window_->place(config_, sourcePixels_,
                   targetKey && env_.manager ? env_.manager->display(std::string_view(*targetKey)) : std::nullopt);
    // Computed after apply and place, so that the size comes from the layout they leave behind.
    const Size size = StreamGeometry::captureSize(window_->pictureSize(), window_->scale(), config_.crop, sourcePixels_);
    request.size = size;
    request.cursor = config_.showsCursor;

    auto stream = capture->open(request);
    if (!stream) return end(StreamTexts::cannotCapture());
    // Hiding the window while starting_ is set stops nothing, as there is no worker yet, so
    // visibility is checked again here. Showing it later starts a new capture.
    if (closed_ || !window_->isShowing()) {
        starting_ = false;
        return; // the new stream is dropped unused
    }
    stream->setExcluded(excludedAreas());
    worker_ = std::make_unique<Worker>();
    worker_->stream = std::move(stream);
    // Whole nanoseconds, remainder dropped: a rate of 60 gives 16,666,666.
    worker_->interval = std::chrono::nanoseconds(1'000'000'000LL / config_.framesPerSecond);
    // No lock is needed yet; the thread starts only after the stream, interval and filter are in
    // place.
    worker_->filter = filter_;
    const std::uint64_t generation = ++generation_;
    worker_->thread = std::thread([w = worker_.get(), this, generation] { w->run(this, generation); });
    captured_ = size;
    starting_ = false;
}

void StreamSession::stopCapture() {
    if (!worker_) return;
    ++generation_; // frames and stops still queued from it are ignored
    worker_->halt();
    worker_.reset();
}

// captured_ holds the size last asked for, and only the widths are compared. A restart runs the
// whole of finishStart again, including the search for the source.
void StreamSession::restartIfSizeChanged() {
    if (!worker_) return;
    const Size needed = StreamGeometry::captureSize(window_->pictureSize(), window_->scale(), config_.crop, sourcePixels_);
    if (StreamGeometry::needsRestart(captured_.width, needed.width)) {
        stopCapture();
        startCapture();
    }
}

void StreamSession::sourceResized(Size pixels) {
    // The window keeps its size; the picture takes the source's new shape inside it, with
    // bars, and the capture the size that shape needs from the next frame on.
    if (pixels.width <= 0 || pixels.height <= 0) return;
    sourcePixels_ = pixels;
    window_->apply(config_, sourcePixels_);
    const Size size = StreamGeometry::captureSize(window_->pictureSize(), window_->scale(), config_.crop, sourcePixels_);
    if (worker_) worker_->stream->setFrameSize(size);
    captured_ = size;
}

// For display sources only; window sources report their size with their frames. The new size is
// not stored here, because finishStart measures the display itself.
void StreamSession::sourceMayHaveResized(Size pixels) {
    if (!worker_ || !sourceDisplay_ || pixels == sourcePixels_) return;
    stopCapture();
    startCapture();
}

void StreamSession::close() {
    // Set first, so that a visibility change caused by closing the window cannot start a new
    // capture.
    closed_ = true;
    stopCapture();
    window_->onClose = nullptr;
    window_->close();
}

void StreamSession::visibilityChanged() {
    if (window_->isShowing()) startCapture();
    else stopCapture();
}

void StreamSession::frameArrived(std::uint64_t generation, std::shared_ptr<const Image> frame, std::optional<Size> source) {
    if (generation != generation_ || closed_) return;
    // Done before the frame is shown, so the layout already fits the new shape when the frame
    // arrives.
    if (source && !sourceDisplay_ && *source != sourcePixels_) sourceResized(*source);
    window_->showFrame(std::move(frame));
    ++framesShown_;
    // Picture windows can move at any time, so the areas are worked out again after each shown
    // frame and apply to later reads.
    if (worker_ && sourceDisplay_ && env_.capture && env_.capture->seesOwnWindows())
        worker_->stream->setExcluded(excludedAreas());
}

// Having a matching generation means that the thread has posted its last call and is returning, so
// the join is short. Raising the generation comes before end, which closes the session.
void StreamSession::streamStopped(std::uint64_t generation) {
    if (generation != generation_ || !worker_) return;
    ++generation_;
    worker_->halt();
    worker_.reset();
    end(StreamTexts::sourceGone());
}

// The picture windows in pixels of the captured display, measured from its corner. With bounds of
// 1920 by 1080 at x 1920 and a source of 3840 by 2160, both factors are 2: a 400 by 300 window at
// (2020, 100) becomes 800 by 600 at (200, 200).
std::vector<Rect> StreamSession::excludedAreas() const {
    std::vector<Rect> areas;
    if (!sourceDisplay_ || !env_.capture || !env_.capture->seesOwnWindows() || !env_.ownWindows || !env_.manager)
        return areas;
    auto display = env_.manager->display(*sourceDisplay_);
    if (!display || display->bounds.isEmpty()) return areas;
    const Rect b = display->bounds;
    const double sx = sourcePixels_.width / b.width, sy = sourcePixels_.height / b.height;
    for (const Rect& r : env_.ownWindows->pictureWindowFrames())
        if (r.intersects(b)) areas.push_back({(r.x - b.x) * sx, (r.y - b.y) * sy, r.width * sx, r.height * sy});
    return areas;
}

} // namespace vistrel
