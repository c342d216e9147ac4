#pragma once
// The area picker: a dimmed, frameless window over one whole screen on which the user drags
// the part of the display a picture is to show. The selection is a clear hole with a white
// outline; without a compositor (no see-through windows) the window shows a still capture
// of the display taken as it opens, dimmed outside the selection, in place of the live
// screen. Return, Enter or releasing the mouse confirms a selection of at least 20 × 20,
// Escape cancels. The window takes the keyboard. At most one picker exists: a new one ends
// the old one, which completes with nothing. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QPointF>
#include <QRect>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include "core/displays/display_id.hpp"
#include "core/pictures/stream_config.hpp"

namespace vistrel {

class DisplayManager;

// The window and its drawing and input.
class AreaPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumSide = 20;

    explicit AreaPickerView(QWidget* parent = nullptr);

    // Called with the confirmed selection (window coordinates, top-left origin), or nothing
    // for a cancel.
    std::function<void(std::optional<QRectF>)> onFinish;

    const std::optional<QRectF>& selection() const { return selection_; }

    // The display as it looked when the picker opened, drawn under the dimming (for a
    // desktop that cannot show through the window). A null image: see-through.
    void setBackdrop(QImage still);
    const QImage& backdrop() const { return backdrop_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool selectionIsLargeEnough() const;

    std::optional<QPointF> start_;
    std::optional<QRectF> selection_;
    QImage backdrop_;
};

class AreaPicker {
public:
    using Completion = std::function<void(std::optional<UnitRect>)>;

    // Covers `frame` (Qt's logical coordinates, ScreenMap) and completes later with the part picked,
    // in fractions of the frame with the origin top-left; nothing for a cancel. A frame that
    // is missing or empty completes with nothing at once and shows no window.
    // `backdrop`: see AreaPickerView::setBackdrop.
    static void pick(std::optional<QRect> frame, Completion completion, QImage backdrop = {});
    // The same for a connected display by its id (its place as the registry sees it); with
    // no compositor, over a still capture of it.
    static void pick(DisplayId display, DisplayManager& manager, Completion completion);

    // The picker on screen, or none.
    static AreaPicker* current();
    AreaPickerView* view() const { return view_.get(); }

    // Ends the picker on screen, if any, as a cancel.
    static void cancelCurrent();

    // A selection in window coordinates of a window of `size`, as fractions (clamped to 0...1).
    static UnitRect unitRect(const QRectF& selection, QSizeF size);

    ~AreaPicker();

private:
    AreaPicker(QRect frame, Completion completion);
    void finish(std::optional<QRectF> rect);

    std::unique_ptr<AreaPickerView> view_;
    Completion completion_;
};

} // namespace vistrel
