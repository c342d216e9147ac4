/*
 * Serves synthetic capture streams of the simulated machine's displays and of a window list set by
 * hand, and derives the running applications from that list. Opening a stream fixes its source
 * size and pointer position, so later changes to the machine do not reach it; each read then
 * paints a new frame. A stream shares two atomics with the object that opened it: a flag that ends
 * it when its window closes, and a count of frames over all streams. It co-owns both, so it can
 * outlive that object.
 */
#include "os/sim/sim_capture.hpp"

#include <algorithm>

#include "core/pictures/frame_ops.hpp"
#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

namespace {

class SimStream final : public CaptureStream {
public:
    SimStream(CaptureRequest request, Size source, std::optional<Point> pointer, std::shared_ptr<std::atomic<bool>> alive,
              std::shared_ptr<std::atomic<std::uint64_t>> counter)
        : request_(request), source_(source), pointer_(pointer), alive_(std::move(alive)), counter_(std::move(counter)) {}

    bool read(Image& frame) override {
        // Tested before anything is painted, so a stream whose window has closed leaves the
        // caller's frame and the counts untouched.
        if (!alive_->load()) return false;
        setSourceSize(source_);
        const Size size = frameSize(request_.size);
        const int w = std::max(1, static_cast<int>(size.width));
        const int h = std::max(1, static_cast<int>(size.height));
        frame.width = w;
        frame.height = h;
        frame.pixels.resize(static_cast<std::size_t>(w) * h);
        // Frame 0 gives 64, frame 127 gives 191 and frame 128 starts again at 64.
        const auto grey = static_cast<std::uint8_t>(64 + number_ % 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Doubling avoids halving an odd size: with w = 5, columns 0 to 2 are left, 3 and
                // 4 right.
                const bool right = 2 * x >= w, bottom = 2 * y >= h;
                frame.at(x, y) = !bottom ? (right ? rgb(0, 255, 0) : rgb(255, 0, 0))
                                         : (right ? rgb(grey, grey, grey) : rgb(0, 0, 255));
            }
        if (request_.cursor && pointer_) {
            // The pointer as a 16-pixel black square with a white border.
            Image cursor(16, 16, 0xFFFFFFFFu);
            for (int y = 2; y < 14; ++y)
                for (int x = 2; x < 14; ++x) cursor.at(x, y) = 0xFF000000u;
            drawCursor(frame, source_, cursor, *pointer_);
        }
        // Comes after the pointer is drawn, so that an excluded area also covers a pointer inside
        // it.
        blackenAreas(frame, source_, excluded());
        ++number_;
        ++*counter_;
        return true;
    }

private:
    CaptureRequest request_;
    Size source_;
    std::optional<Point> pointer_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::shared_ptr<std::atomic<std::uint64_t>> counter_;
    std::uint64_t number_ = 0;
};

} // namespace

SimScreenCapture::SimScreenCapture(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

std::optional<std::vector<CaptureWindow>> SimScreenCapture::windows() {
    if (listingFails_) return std::nullopt;
    return windows_;
}

// Gives nothing for a display that is unknown, unplugged or switched off, nor when the current
// mode number is not in the rich list.
std::optional<Size> SimScreenCapture::displayPixels(std::uint32_t display) {
    const SimDisplay* d = machine_->display(display);
    if (!d || !d->connected || !d->rig.enabled) return std::nullopt;
    for (const auto& mode : d->rig.modes)
        if (mode.number == d->rig.mode)
            return Size{static_cast<double>(mode.pixelWidth > 0 ? mode.pixelWidth : mode.width),
                        static_cast<double>(mode.pixelHeight > 0 ? mode.pixelHeight : mode.height)};
    return std::nullopt;
}

std::unique_ptr<CaptureStream> SimScreenCapture::open(const CaptureRequest& request) {
    if (openingFails_) return nullptr;
    Size source;
    std::optional<Point> pointer;
    auto alive = std::make_shared<std::atomic<bool>>(true);
    if (request.kind == CaptureRequest::Kind::display) {
        auto pixels = displayPixels(request.display);
        if (!pixels) return nullptr;
        source = *pixels;
        if (auto p = machine_->pointer(); p && request.cursor) {
            // Global points to the display's own pixels (the sim's points are pixels).
            const SimDisplay* d = machine_->display(request.display);
            // A mode 1280 points wide with 2560 pixels gives 2, so a pointer at (2020, 50) on a
            // display with origin (1920, 0) lands at pixel (200, 100).
            double scale = 1;
            for (const auto& mode : d->rig.modes)
                if (mode.number == d->rig.mode && mode.width > 0 && mode.pixelWidth > 0)
                    scale = static_cast<double>(mode.pixelWidth) / static_cast<double>(mode.width);
            pointer = Point{(p->x - d->rig.origin.x) * scale, (p->y - d->rig.origin.y) * scale};
        }
    } else {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const CaptureWindow& w) { return w.id == request.window; });
        if (it == windows_.end()) return nullptr;
        source = it->frame.size();
        // Only window streams are registered, as weak pointers; nothing here ends a display
        // stream.
        windowStreams_[request.window].push_back(alive);
    }
    ++opened_;
    requests_.push_back(request);
    return std::make_unique<SimStream>(request, source, pointer, alive, framesRead_);
}

// Replaces the list only: streams of windows missing from the new one go on, since closeWindow
// alone clears their flags.
void SimScreenCapture::setWindows(std::vector<CaptureWindow> windows) { windows_ = std::move(windows); }

void SimScreenCapture::closeWindow(std::uint64_t id) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](const CaptureWindow& w) { return w.id == id; }),
                   windows_.end());
    for (auto& weak : windowStreams_[id])
        if (auto alive = weak.lock()) alive->store(false);
    windowStreams_.erase(id);
}

std::vector<RunningApplication> SimRunningApplications::withWindows() {
    std::vector<RunningApplication> result;
    // A refused listing counts as no windows and gives an empty result.
    for (const auto& w : capture_->windows().value_or(std::vector<CaptureWindow>{})) {
        if (w.layer != 0 || w.ours || w.appClass.empty()) continue;
        if (std::any_of(result.begin(), result.end(), [&](const RunningApplication& a) { return a.appClass == w.appClass; }))
            continue;
        auto name = names_.find(w.appClass);
        result.push_back({w.appClass, name == names_.end() ? std::string() : name->second});
    }
    return result;
}

} // namespace vistrel::os::sim
