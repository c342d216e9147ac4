#pragma once
// One running picture: a capture of a display or a window, drawn through the picture's
// filters on a capture thread (or by the window itself, when it draws them with GL), shown
// in a PictureWindow on the main thread.
//
// The session captures only while its window shows (hidden or minimised costs nothing),
// at the size the window needs (StreamGeometry::captureSize), and restarts the capture when
// a resize changes that width by more than a quarter. It ends by itself, through `onEnd`
// with a failure text, when the source cannot be found or captured or goes away; `onEnd`
// is called at most once and never after close().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QObject>
#include <QString>

#include "core/pictures/image_filter.hpp"
#include "core/pictures/stream_config.hpp"
#include "os/capture/screen_capture.hpp"
#include "services/pictures/own_picture_windows.hpp"
#include "services/pictures/picture_window.hpp"

namespace vistrel {

class DisplayManager;
class LutCache;

// The failure texts a picture can end with (English; translated where shown).
namespace StreamTexts {
QString permissionMissing();
QString cannotCapture();
QString displayMissing();
QString windowMissing();
QString sourceGone();
QString showsItself();
} // namespace StreamTexts

class StreamSession : public QObject {
    Q_OBJECT
public:
    struct Environment {
        DisplayManager* manager = nullptr;
        std::shared_ptr<os::ScreenCapture> capture;
        PictureWindowFactory windows;
        // The table of a lookup-table path (null: none); lutCache's when empty.
        LutSource luts;
        // The tables read so far, whose readings end later (none: no table is read).
        LutCache* lutCache = nullptr;
        // This program's picture windows, left out of a display capture that would
        // otherwise see them (none: nothing is left out).
        const OwnPictureWindows* ownWindows = nullptr;
    };

    StreamSession(StreamConfig config, Environment environment, std::function<void(std::optional<QString>)> onEnd);
    ~StreamSession() override;

    const StreamConfig& config() const { return config_; }
    // An in-place change (same source, target, rate, pointer and range): new layout and
    // filters at once, the capture kept.
    void setConfig(const StreamConfig& config);

    PictureWindow& window() { return *window_; }
    Size sourcePixels() const { return sourcePixels_; }
    Size captured() const { return captured_; }
    bool isCapturing() const { return worker_ != nullptr; }
    // Frames handed to the window so far.
    std::uint64_t framesShown() const { return framesShown_; }

    void startCapture();
    void stopCapture();
    void restartIfSizeChanged();
    // The source display's pixel size is now `pixels`: a running capture starts again,
    // measuring the source anew, when that is not the size it was started for.
    void sourceMayHaveResized(Size pixels);
    void close();

private:
    struct Worker;

    void finishStart();
    void end(const QString& text);
    void frameArrived(std::uint64_t generation, std::shared_ptr<const Image> frame, std::optional<Size> source);
    // A window source has another size now.
    void sourceResized(Size pixels);
    void streamStopped(std::uint64_t generation);
    void visibilityChanged();
    void rebuildFilter();
    std::vector<Rect> excludedAreas() const;

    StreamConfig config_;
    Environment env_;
    std::function<void(std::optional<QString>)> onEnd_;
    std::unique_ptr<PictureWindow> window_;
    std::unique_ptr<Worker> worker_;
    std::shared_ptr<const ImageFilter> filter_;
    std::uint64_t generation_ = 0;
    bool starting_ = false;
    bool closed_ = false;
    Size sourcePixels_{1920, 1080};
    Size captured_{0, 0};
    std::optional<std::uint32_t> sourceDisplay_; // the display captured, for exclusions
    std::uint64_t framesShown_ = 0;
};

} // namespace vistrel
