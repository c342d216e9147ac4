#pragma once
// Live capture of a display or of one application window, as frames of 32-bit pixels.
//
// `ScreenCapture` lives on the main thread: it lists the windows that can be captured and
// opens streams. A `CaptureStream`, once opened, belongs to one capture thread: it reads a
// frame whenever asked, scaled to the size it was opened with. Nothing here paces frames;
// the caller reads at the picture's rate.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/geometry.hpp"
#include "core/pictures/image_filter.hpp"

namespace vistrel::os {

// A top-level window that could be captured.
struct CaptureWindow {
    std::uint64_t id = 0;
    std::string appClass; // the application's identity (on X11 the WM_CLASS class)
    std::string title;
    Rect frame;           // global points
    int layer = 0;        // 0: an ordinary window; menus, docks and panels are above 0
    bool ours = false;    // one of this program's own windows
};

struct CaptureRequest {
    enum class Kind { display, window } kind = Kind::display;
    std::uint32_t display = 0; // Kind::display
    std::uint64_t window = 0;  // Kind::window
    Size size;                 // pixels of each frame
    bool cursor = false;       // draw the pointer into the frames
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Reads the current picture into `frame` (resized to the frame size). False when the
    // source has gone (a window closed, a display removed); the stream is then over. A
    // source that shows nothing for now and may show again (a minimised window) leaves
    // `frame` empty (0 × 0) and answers true. Capture thread only.
    virtual bool read(Image& frame) = 0;

    // The source's own pixel size as last read; nothing before the first read or where the
    // stream cannot tell. A window may be resized while it is captured. Any thread.
    std::optional<Size> sourceSize() const {
        std::lock_guard lock(excludedMutex_);
        return sourceSize_;
    }
    // The size of the frames from the next read on (the request's size until then). Any
    // thread.
    void setFrameSize(Size size) {
        std::lock_guard lock(excludedMutex_);
        frameSize_ = size;
    }

    // Areas of the source (in the source's own pixels, origin top-left) to leave black:
    // this program's picture windows, which a capture of a whole display would otherwise
    // see and feed back into itself. Any thread.
    void setExcluded(std::vector<Rect> areas) {
        std::lock_guard lock(excludedMutex_);
        excluded_ = std::move(areas);
    }

protected:
    std::vector<Rect> excluded() const {
        std::lock_guard lock(excludedMutex_);
        return excluded_;
    }
    void setSourceSize(Size size) {
        std::lock_guard lock(excludedMutex_);
        sourceSize_ = size;
    }
    // The size frames are read at: the one set last, else `requested`.
    Size frameSize(Size requested) const {
        std::lock_guard lock(excludedMutex_);
        return frameSize_.value_or(requested);
    }

private:
    mutable std::mutex excludedMutex_;
    std::vector<Rect> excluded_;
    std::optional<Size> sourceSize_;
    std::optional<Size> frameSize_;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // The windows that can be captured, front to back. Nothing when the list cannot be read.
    virtual std::optional<std::vector<CaptureWindow>> windows() = 0;
    // The pixel size of a display's capture source; nothing when it cannot be captured.
    virtual std::optional<Size> displayPixels(std::uint32_t display) = 0;
    // Opens a stream; null when the capture cannot be set up.
    virtual std::unique_ptr<CaptureStream> open(const CaptureRequest& request) = 0;
    // True when a capture of a display also sees this program's windows on it and cannot
    // leave them out by itself (X11 root-window capture).
    virtual bool seesOwnWindows() const = 0;
    // True when frames can keep HDR highlights (X11 capture has no extended range).
    virtual bool capturesHDR() const { return false; }
    // Whether the display server offers this program a GPU to draw with (on X11: direct
    // rendering through DRI3 or DRI2, or the NVIDIA GLX extension). False: any GL here would
    // be drawn by a software rasteriser, so loading GL just to learn that is not worth it.
    // Nothing: not known.
    virtual std::optional<bool> offersGpu() { return std::nullopt; }
};

} // namespace vistrel::os
