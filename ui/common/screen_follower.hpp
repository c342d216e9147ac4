#pragma once
// Keeps the program's windows on a display that is on and shows them. A window that opens
// outside every display goes onto the nearest one; when a display moves or changes size,
// the windows on it move along and stay inside its new bounds; when a display goes away,
// its windows go to the main display. Windows that a service places on their display
// itself (pictures across a display, dimming overlays) carry the property
// `kFollowsItsDisplay` and are left to it; so are windows others own: the status item's
// icon (the tray's), windows past the window manager, maximized and full-screen windows
// (the window manager's). Made once by the composition root.

#include <map>

#include <QObject>
#include <QRect>

class QScreen;
class QWidget;

namespace vistrel {

class ScreenFollower : public QObject {
    Q_OBJECT
public:
    // A dynamic property: true on windows their own service keeps on their display.
    static constexpr const char* kFollowsItsDisplay = "followsItsDisplay";

    explicit ScreenFollower(QObject* parent = nullptr);
    ~ScreenFollower() override;

    // `frame` moved the least so that it lies inside `area` (its top-left corner inside
    // when it is larger).
    static QRect fitted(const QRect& frame, const QRect& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QScreen* screen);
    void screenChanged(QScreen* screen);
    void screenGone(QScreen* screen);
    static bool follows(const QWidget* window);
    // Another display than `changed` had its former place `before` and still has it.
    bool mirroredBy(QScreen* changed, const QRect& before) const;
    static void keepOnScreens(QWidget* window);

    std::map<QScreen*, QRect> known_; // each display's bounds as last seen
};

} // namespace vistrel
