#pragma once
// The drag-and-drop arrangement editor: every connected display that mirrors no other as a
// tile at its place in the global display space. A dragged tile snaps to the edges and
// centres of the others (dashed guides show which); on release it attaches to the nearest
// free place touching another display, the origins are normalised so the main display is
// at (0, 0), and LayoutGuard::arrange moves the displays and asks to keep or revert. The
// view itself changes no display and stores nothing; it redraws from the registry.
//
// Keyboard: Tab and Shift+Tab go from tile to tile, left to right as the displays stand
// (and leave the canvas after the last one); the arrow keys move the picked tile as a drag
// does (10 view points; with Shift 1), Return drops it, Escape puts it back.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QWidget>

#include "core/displays/display_info.hpp"
#include "core/layout/arrangement_geometry.hpp"

namespace vistrel {

class DisplayManager;
class LayoutGuard;

class ArrangementView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCanvasHeight = 220;
    // A drag starts after the pointer moved this far (view points).
    static constexpr double kDragStart = 10;
    // Snapping reach, in view points.
    static constexpr double kSnapReach = 14;
    // One arrow-key step, in view points (Shift: one point).
    static constexpr double kKeyStep = 10;

    struct Dragging {
        DisplayId id = 0;
        Point origin; // after snapping, global points
    };

    ArrangementView(DisplayManager& manager, LayoutGuard& layout, QWidget* parent = nullptr);

    // The displays shown: the registry's list without the mirrors.
    std::vector<DisplayInfo> displays() const;
    // Each shown display's frame, the dragged one at its dragged place.
    std::map<std::uint32_t, Rect> currentFrames() const;
    ArrangementGeometry::CanvasMapping mapping() const;
    // Where a tile is drawn, in view coordinates; nothing for a display not shown.
    std::optional<QRectF> tileRect(DisplayId id) const;

    const std::optional<Dragging>& dragging() const { return dragging_; }
    const std::vector<ArrangementGeometry::Guide>& guides() const { return guides_; }
    std::optional<std::uint32_t> selected() const;
    // The displays in the order Tab takes them: by left edge, then by top edge.
    std::vector<DisplayId> tabOrder() const;
    // Tab (forward) or Shift+Tab inside the canvas: picks the next tile and answers true;
    // false after the last one, where focus moves on to the page's next control.
    Q_INVOKABLE bool tabWithin(bool forward);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // One drag step: `translation` in view points from where the drag began.
    void dragBy(DisplayId id, QPointF translation);
    // The end of a drag: hands a changed arrangement to the layout guard, then back to idle.
    void drop();
    void cancelDrag();
    QString nameOf(const DisplayInfo& display) const;
    void describeSelection();

    DisplayManager& manager_;
    LayoutGuard& layout_;
    std::optional<Dragging> dragging_;
    std::vector<ArrangementGeometry::Guide> guides_;

    // Pointer drag in progress: the pressed tile and where the press was.
    std::optional<std::uint32_t> pressed_;
    QPointF pressPosition_;
    // Keyboard: the picked tile (none or gone: the first in tab order), and the
    // translation so far.
    std::optional<DisplayId> selectedId_;
    QPointF keyTranslation_;
};

} // namespace vistrel
