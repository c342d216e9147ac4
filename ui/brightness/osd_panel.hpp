#pragma once
// The on-screen display's one panel: 260 × 52 points, 16 from the right edge and 12 below
// the top of the work area of the display it shows, never focused, never clicked (input
// goes through it), above other windows; an icon for what changed, a level bar and a short
// text. Made once and moved to whichever display it shows next; fades out in 0.25 s.

#include <memory>

#include <QWidget>

#include "services/brightness/display_osd.hpp"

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
    // the desktop's panels leave free (`available`, window-system coordinates).
    static QRect placement(const QRect& displayFrame, const QRect& available);

    void present(const Rect& displayFrame);
    void fadeOut();
    bool isFading() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DisplayOSD& osd_;
    QPropertyAnimation* fade_ = nullptr;
};

// The host the application hands the on-screen display service.
class OSDPanelHost : public OSDHost {
public:
    explicit OSDPanelHost(const DisplayOSD& osd) : osd_(osd) {}
    void present(const Rect& displayFrame) override;
    void fadeOut() override;
    OSDPanel* panel() const { return panel_.get(); }

private:
    const DisplayOSD& osd_;
    std::unique_ptr<OSDPanel> panel_;
};

} // namespace vistrel
