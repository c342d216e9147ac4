#pragma once
// The countdown panel that asks whether to keep a display change: a small window above
// normal windows, one per screen, that does not take the focus when it appears.
//
// CountdownPanels is the DisplaySafety panel host: the application hands it to the root's
// safety service once at launch (setPanelHost(makeCountdownPanels(...)), app/app_ui.cpp).

#include "services/safety/display_safety.hpp"

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QRect>
#include <QPointer>
#include <QScreen>
#include <QWidget>

class QLabel;
class QPushButton;


namespace vistrel {

class CountdownPanel : public QWidget {
    Q_OBJECT

public:
    // Its size in points (Qt's logical pixels); larger only where its texts need more (large
    // fonts, a long title, longer words in another language).
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 150;

    // `rounded`: corners drawn round over a see-through window, which takes a compositing
    // manager; without one the corners would show black, so the panel is square.
    explicit CountdownPanel(DisplaySafety& safety, QWidget* parent = nullptr, bool rounded = true);
    bool isRounded() const { return rounded_; }

    // Centres the panel on the screen's available area, and keeps it centred there while
    // the screen's geometry changes (a new mode, a move, becoming a mirror).
    void placeOn(QScreen* screen);
    // Centres the panel on an area in Qt's logical coordinates, and on the same area again
    // when its texts make it grow.
    void centreOn(const QRect& area);
    // Centres the panel on an area (Qt's logical coordinates) of a screen without following
    // that screen: its host places it again when the displays change.
    void standOn(QScreen* screen, const QRect& area);
    // The area it was last centred on.
    std::optional<QRect> area() const { return area_; }
    // The screen the panel was placed on; nothing once that screen has gone.
    QScreen* placedScreen() const { return screen_; }

    QLabel* questionLabel() const { return question_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* countdownLabel() const { return countdown_; }
    QPushButton* goBackButton() const { return goBack_; }
    QPushButton* keepButton() const { return keep_; }

signals:
    // Centred again on its screen after the screen's geometry changed.
    void followedScreen();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    // At least kWidth × kHeight, and as large as its texts need.
    void fit();
    void updateTitle();
    void updateCountdown();

    QPointer<DisplaySafety> safety_;
    QLabel* question_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* countdown_ = nullptr;
    QPushButton* goBack_ = nullptr;
    QPushButton* keep_ = nullptr;
    QPoint dragOffset_;
    std::optional<QRect> area_; // where it was last centred
    bool rounded_ = true;
    QPointer<QScreen> screen_;
    QList<QMetaObject::Connection> screenConnections_;
};

class CountdownPanels : public QObject, public CountdownPanelHost {
    Q_OBJECT

public:
    // The areas of the displays that show a picture now, in Qt's logical coordinates
    // (ScreenMap), as the program's own display registry knows them. Qt's screens are not
    // enough: some platforms keep a screen's old geometry after its display changed mode or
    // became a mirror.
    using DisplayAreas = std::function<std::vector<QRect>()>;

    CountdownPanels();
    ~CountdownPanels() override;

    void setDisplayAreas(DisplayAreas areas) { areas_ = std::move(areas); }
    // Whether windows can be see-through now (a compositing manager runs); asked each time
    // panels are shown. Unset: they can.
    void setTranslucentWindows(std::function<bool()> query) { translucent_ = std::move(query); }
    // After a display change: one panel on every display that shows a picture of its own,
    // centred on it. A panel whose display kept its place stays; the others are placed anew
    // (or closed when there are fewer displays). Without display areas: a panel no longer
    // whole on a screen goes to the centre of the nearest one, and of panels that end up
    // over each other one stays.
    void displaysChanged();

    void showPanels(DisplaySafety& safety) override;
    void hidePanels() override;
    int panelCount() const override;
    QList<CountdownPanel*> panels() const;

protected:
    // Return and Escape in the program's own windows while panels show, and a press on a
    // panel's button while a pop-up takes the presses.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A screen left while panels show: its panels go to a screen that is still there.
    void screenRemoved(QScreen* screen);
    // Qt's screens changed while panels show: the panels are placed again, once the changes
    // of this turn are in.
    void screensChanged();
    // A new panel, shown centred on `area` (Qt's logical coordinates).
    CountdownPanel* addPanel(const QRect& area);
    // Of panels over each other, the first one stays; the others go.
    void dropStacked();
    // The Keep or Go Back button of a panel on screen under a point.
    QPushButton* buttonAt(const QPoint& global) const;

    QList<QPointer<CountdownPanel>> panels_;
    QMetaObject::Connection screenRemovedConnection_;
    QList<QMetaObject::Connection> screenConnections_;
    bool replacing_ = false; // a placing again is queued
    DisplayAreas areas_;
    std::function<bool()> translucent_;
    QPointer<DisplaySafety> safety_;
    bool filtering_ = false;
    // The time stamp of the latest key press the program saw, and of the latest one when the
    // panels appeared: a press from before them (one still being delivered, a held key's
    // repeats) answers nothing.
    quint64 lastPress_ = 0;
    quint64 pressBeforePanels_ = 0;
};

class DisplayManager;

// The areas of the displays that show a picture of their own now (mirrors stand on their
// source; displays switched off have none), asked of the system afresh, so that a change
// just made counts before the registry hears of it; placed among Qt's screens by the
// registry's ScreenMap.
CountdownPanels::DisplayAreas registryDisplayAreas(DisplayManager& manager);

} // namespace vistrel
