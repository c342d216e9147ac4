#pragma once
// The window of one running picture. A floating picture is a small window that stays above
// ordinary windows, never takes the keyboard, and can be moved, resized and closed (a utility
// window: the window manager gives it no minimise or maximise button); a
// display target is a borderless window over the whole display that the window manager
// leaves alone (no decoration); it says how to stop it, and Escape or its right-click menu
// stops it.
// The newest frame is drawn with the picture's crop, rotation, flips and scaling. Where GL
// works (GlPictureFilter::available(), decided once per window) a GL surface fills the
// window and draws the filters too, so the capture thread hands over frames as captured;
// elsewhere the filters are already in the frame and QPainter draws it.

#include <memory>
#include <optional>

#include <QImage>
#include <QTransform>
#include <QWidget>

#include "ui/common/screen_map.hpp"

#include "services/pictures/picture_window.hpp"

class QLabel;
class QTimer;

namespace vistrel {

class PictureWindowWidget : public QWidget, public PictureWindow {
    Q_OBJECT
public:
    // `gpuOffered`: what the display server says of a GPU (GlPictureFilter::available()).
    explicit PictureWindowWidget(const StreamConfig& config, std::optional<bool> gpuOffered = std::nullopt,
                                 QWidget* parent = nullptr);
    ~PictureWindowWidget() override;

    void apply(const StreamConfig& config, Size sourcePixels) override;
    void place(const StreamConfig& config, Size sourcePixels, const std::optional<DisplayInfo>& targetDisplay) override;
    void orderFront() override;
    void close() override;
    void showFrame(std::shared_ptr<const Image> frame) override;
    bool drawsFilters() const override { return gl_ != nullptr; }
    void setFilters(const FilterChain& chain) override;
    bool isShowing() const override;
    Size pictureSize() const override;
    double scale() const override;
    Rect frame() const override;
    Rect outerFrame() const override;

    // A picture across a display: the hint that says how to stop it (shown for its first
    // seconds and whenever the pointer comes onto it), for tests.
    QLabel* stopHint() const { return hint_; }

    // Where the picture sits in the window (after scaling, before rotation it is
    // pictureSize()), for tests.
    QRectF pictureFrame() const { return pictureFrame_; }

    // Program coordinates (main display at (0, 0)) among Qt's screens: the main display is
    // Qt's primary screen, whose top-left corner Qt keeps where the window system has it.
    static ScreenMap screens();

    // Maps the unit square centred on (0, 0) to where the picture is drawn in the window
    // (rotation and flips included), and the part of the frame shown (0…1, y down).
    QTransform pictureTransform() const;
    QRectF cropRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    class GlSurface;
    void layoutPicture();
    void glFailed(const std::string& why);
    void setClickThrough(bool through);
    void showHint();
    void setTexts();

    StreamConfig config_;
    Size sourcePixels_{1920, 1080};
    std::optional<StreamConfig::Target> placedForTarget_;
    std::shared_ptr<const Image> frame_;
    QImage image_; // wraps frame_'s pixels, no copy (CPU road)
    GlSurface* gl_ = nullptr; // the GL road, null on the CPU road
    QRectF pictureFrame_;
    QTimer* resizeEnd_ = nullptr;
    QLabel* hint_ = nullptr;       // display targets only
    QTimer* hintTimer_ = nullptr;
    bool closing_ = false;
    bool clickThrough_ = false;
};

} // namespace vistrel
