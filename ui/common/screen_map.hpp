#pragma once
// Where the program's own windows go on the screens: the one place that converts between
// the coordinates the displays are known in and the ones Qt places windows in. Three kinds
// meet here:
//
// - global: the program's own (the display registry's, the backend's) — the main display's
//   top-left corner is (0, 0), in the window system's pixels;
// - root: the window system's pixels on its root window (X11: where RandR puts each CRTC);
//   global + the backend's window-system origin, which moves when the main display changes;
// - logical: Qt's device-independent coordinates, those of QWidget::move and setGeometry,
//   QScreen::geometry and QCursor::pos. Qt keeps each screen's top-left corner where the
//   window system has it and divides distances on the screen by its device pixel ratio
//   (1.25 on a desktop at 125 %, from Xft.dpi, QT_FONT_DPI or QT_SCALE_FACTOR), so one root
//   pixel maps to a logical point through the screen it lies on.
//
// Every window the program places itself (countdown panels, the on-screen display, dimming
// overlays, pictures across a display, the area picker) converts here, and nowhere else.
//
//   const ScreenMap map(manager);                  // global ↔ root through the backend
//   window->setGeometry(map.logical(display.bounds));

#include <cstdint>
#include <functional>
#include <optional>

#include <QPoint>
#include <QRect>

#include "core/common/geometry.hpp"
#include "os/system/windows.hpp"

class QScreen;
class QWidget;

namespace vistrel {

class DisplayManager;

class ScreenMap {
public:
    // Global and root coordinates agree (sim, tests).
    ScreenMap() = default;
    // The global origin on the root window as the manager's backend tells it, asked at each
    // conversion.
    explicit ScreenMap(const DisplayManager& manager);
    // The global origin on the root window, asked at each conversion.
    explicit ScreenMap(std::function<Point()> origin) : origin_(std::move(origin)) {}

    // Where the global origin lies on the root window now.
    Point origin() const;

    // global ↔ root (whole pixels; fractions round to the nearest).
    QRect root(const Rect& global) const;
    Rect global(const QRect& root) const;

    // global ↔ logical.
    QRect logical(const Rect& global) const { return logicalFromRoot(root(global)); }
    Rect globalFromLogical(const QRect& logical) const { return global(rootFromLogical(logical)); }

    // Puts a top-level window's frame over `global`: on the screen that area lies on (Qt
    // scales a window by its own screen, which it would otherwise keep from before), at the
    // logical place. `show` may follow.
    void place(QWidget& window, const Rect& global) const;
    // The same for a frame already in Qt's logical coordinates.
    static void placeLogical(QWidget& window, const QRect& logical);
    // For a shown window the window manager leaves alone, placed with place(): where Qt's
    // whole logical points cannot express `global` in pixels (1600 pixels at 150 % are
    // 1066.67 points, which Qt makes 1601), the window system puts the window's own pixels
    // exactly over it. Without a backend that can, Qt's placing stands.
    void fitPixels(QWidget& window, const Rect& global) const;

    // Where the window system has a shown top-level window: its frame (with the window
    // manager's decoration) and its inside, in logical coordinates. Qt's own frameGeometry
    // and geometry can lag behind the window manager's framing, and at mixed scales they may
    // stay in another screen's points for good. Nothing without a backend that can tell.
    struct Framed {
        QRect frame;
        QRect inside;
    };
    std::optional<Framed> framedOnSystem(const QWidget& window) const;

    // root ↔ logical, through the screen under the point (for a rectangle: the screen under
    // its centre, else the one it overlaps most, else the nearest). Without screens the
    // two agree.
    static QPoint logicalFromRoot(const QPoint& root);
    static QRect logicalFromRoot(const QRect& root);
    static QPoint rootFromLogical(const QPoint& logical);
    static QRect rootFromLogical(const QRect& logical);

    // A screen's whole area in root pixels.
    static QRect rootGeometry(const QScreen& screen);
    // The screen a root rectangle lies on, as above; none without screens.
    static QScreen* screenForRoot(const QRect& root);

private:
    std::function<Point()> origin_;
    std::function<bool(std::uintptr_t window, const Rect& global)> placeOwnWindow_;
    std::function<std::optional<os::OwnWindowPlace>(std::uintptr_t window)> ownWindowPlace_;
};

} // namespace vistrel
