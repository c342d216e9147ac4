#pragma once
// The countdown panel that asks whether to keep a display change: a small window above
// normal windows, one per screen, that does not take the focus when it appears.
//
// CountdownPanels is the DisplaySafety panel host: wire it once at launch with
//   DisplaySafety::shared().setPanelHost(std::make_shared<CountdownPanels>());

#include "services/safety/display_safety.hpp"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScreen;

namespace vistrel {

class CountdownPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 150;

    explicit CountdownPanel(DisplaySafety& safety, QWidget* parent = nullptr);

    // Centres the panel on the screen's available area, and keeps it centred there while
    // the screen's geometry changes (a new mode, a move, becoming a mirror).
    void placeOn(QScreen* screen);
    // The screen the panel was placed on; nothing once that screen has gone.
    QScreen* placedScreen() const { return screen_; }

    QLabel* questionLabel() const { return question_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* countdownLabel() const { return countdown_; }
    QPushButton* goBackButton() const { return goBack_; }
    QPushButton* keepButton() const { return keep_; }

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void updateTitle();
    void updateCountdown();

    QPointer<DisplaySafety> safety_;
    QLabel* question_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* countdown_ = nullptr;
    QPushButton* goBack_ = nullptr;
    QPushButton* keep_ = nullptr;
    QPoint dragOffset_;
    QPointer<QScreen> screen_;
    QList<QMetaObject::Connection> screenConnections_;
};

class CountdownPanels : public QObject, public CountdownPanelHost {
    Q_OBJECT

public:
    CountdownPanels() = default;
    ~CountdownPanels() override;

    void showPanels(DisplaySafety& safety) override;
    void hidePanels() override;
    int panelCount() const override;
    QList<CountdownPanel*> panels() const;

protected:
    // Return and Escape in the program's own windows while panels show.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A screen left while panels show: its panels go to a screen that is still there.
    void screenRemoved(QScreen* screen);

    QList<QPointer<CountdownPanel>> panels_;
    QMetaObject::Connection screenRemovedConnection_;
    QPointer<DisplaySafety> safety_;
    bool filtering_ = false;
};

} // namespace vistrel
