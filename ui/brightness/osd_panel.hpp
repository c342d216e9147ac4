#pragma once
// The on-screen display's one panel: 260 × 52 points, 16 from the right edge and 12 below
// the top of the work area of the display it shows, never focused, never clicked (input
// goes through it), above other windows; an icon for what changed, a level bar and a short
// text. Made once and moved to whichever display it shows next; fades out in 0.25 s.
// Its corners are round: drawn see-through where a compositing manager blends windows,
// cut out with a shape mask where none does (a see-through pixel would show black there).

#include <functional>
#include <memory>

#include <QWidget>

#include "services/brightness/display_osd.hpp"
#include "ui/common/screen_map.hpp"

class QPainterPath;
class QPropertyAnimation;

namespace vistrel {

class OSDPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 52;
    static constexpr int kRightMargin = 16;
    static constexpr int kTopMargin = 12;

    explicit OSDPanel(const DisplayOSD& osd);

    // Where the panel goes for a display's frame: its work area is the part of the frame
    // the desktop's panels leave free (`available`). Both in Qt's logical coordinates.
    static QRect placement(const QRect& displayFrame, const QRect& available);

    // `displayFrame` in Qt's logical coordinates (ScreenMap). `translucent`: whether
    // see-through windows blend with what lies beneath now.
    void present(const QRect& displayFrame, bool translucent = true);
    void fadeOut();
    bool isFading() const;
    // The panel's outline, in its own coordinates.
    static QPainterPath outline(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setTranslucent(bool translucent);

    const DisplayOSD& osd_;
    QPropertyAnimation* fade_ = nullptr;
    bool translucent_ = true;
};

// The host the application hands the on-screen display service.
class OSDPanelHost : public OSDHost {
public:
    // `map` places the display's global frame among Qt's screens.
    explicit OSDPanelHost(const DisplayOSD& osd, ScreenMap map = {}) : osd_(osd), map_(std::move(map)) {}
    // Whether windows can be see-through now (a compositing manager runs); asked each time
    // the panel shows. Unset: they can.
    void setTranslucentWindows(std::function<bool()> query) { translucent_ = std::move(query); }
    void present(const Rect& displayFrame) override;
    void fadeOut() override;
    OSDPanel* panel() const { return panel_.get(); }

private:
    const DisplayOSD& osd_;
    ScreenMap map_;
    std::function<bool()> translucent_;
    std::unique_ptr<OSDPanel> panel_;
};

} // namespace vistrel
