#include "ui/safety/countdown_panel.hpp"

#include "services/displays/display_manager.hpp"
#include "services/displays/display_features.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/common/tones.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vistrel {

namespace {

std::optional<os::KeyCode> keyCode(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Escape: return os::keys::escape;
    case Qt::Key_Return: return os::keys::returnKey;
    case Qt::Key_Enter: return os::keys::keypadEnter;
    default: return std::nullopt;
    }
}

os::Modifiers modifiersOf(Qt::KeyboardModifiers mods) {
    os::Modifiers out = os::modifiers::none;
    if (mods & Qt::ShiftModifier) out |= os::modifiers::shift;
    if (mods & Qt::ControlModifier) out |= os::modifiers::control;
    if (mods & Qt::AltModifier) out |= os::modifiers::alt;
    if (mods & Qt::MetaModifier) out |= os::modifiers::super;
    return out;
}

} // namespace

CountdownPanel::CountdownPanel(DisplaySafety& safety, QWidget* parent, bool rounded)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), safety_(&safety),
      rounded_(rounded) {
    // Appears without taking the focus from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (rounded_) setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("countdownPanel"));
    // Its host keeps it on a display (placeOn, CountdownPanels): the windows that follow
    // their display leave it be.
    setProperty(ScreenFollower::kFollowsItsDisplay, true);

    question_ = new QLabel(this);
    QFont headline = question_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() + 1.5);
    question_->setFont(headline);
    question_->setAlignment(Qt::AlignCenter);

    title_ = new QLabel(this);
    QFont callout = title_->font();
    callout.setPointSizeF(callout.pointSizeF() - 0.5);
    title_->setFont(callout);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText); // the title is data, never markup
    setTone(title_, Tone::secondary);

    countdown_ = new QLabel(this);
    // The interface font's figures are all one width, so the line stays put as it counts.
    countdown_->setFont(callout);
    countdown_->setAlignment(Qt::AlignCenter);
    countdown_->setTextFormat(Qt::PlainText);

    goBack_ = new QPushButton(this);
    keep_ = new QPushButton(this);
    keep_->setDefault(true);
    goBack_->setAutoDefault(false);
    goBack_->setFocusPolicy(Qt::NoFocus);
    keep_->setFocusPolicy(Qt::NoFocus);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(goBack_);
    buttons->addWidget(keep_);
    buttons->addStretch();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    stack->addStretch();
    stack->addWidget(question_);
    stack->addWidget(title_);
    stack->addWidget(countdown_);
    stack->addLayout(buttons);
    stack->addStretch();

    connect(goBack_, &QPushButton::clicked, this, [this] {
        if (safety_) safety_->resolvePending(false);
    });
    connect(keep_, &QPushButton::clicked, this, [this] {
        if (safety_) safety_->resolvePending(true);
    });
    connect(&safety, &DisplaySafety::secondsLeftChanged, this, &CountdownPanel::updateCountdown);
    connect(&safety, &DisplaySafety::pendingTitleChanged, this, &CountdownPanel::updateTitle);

    retranslate();
}

void CountdownPanel::retranslate() {
    question_->setText(AppLocale::localized("Keep this display setting?"));
    goBack_->setText(AppLocale::localized("Go Back"));
    keep_->setText(AppLocale::localized("Keep"));
    updateTitle();
    updateCountdown();
}

void CountdownPanel::fit() {
    QLayout* stack = layout();
    if (!stack) return;
    stack->invalidate();
    const int width = std::max(kWidth, stack->totalMinimumSize().width());
    const int height = std::max(kHeight, stack->hasHeightForWidth() ? stack->totalHeightForWidth(width)
                                                                     : stack->totalSizeHint().height());
    if (size() == QSize(width, height) && minimumSize() == maximumSize()) return;
    setFixedSize(width, height);
    if (area_) centreOn(*area_);
}

void CountdownPanel::updateTitle() {
    if (safety_) {
        title_->setText(safety_->pendingTitle());
    }
    fit();
}

void CountdownPanel::updateCountdown() {
    const int seconds = safety_ ? safety_->secondsLeft().value_or(0) : 0;
    countdown_->setText(AppLocale::localized("Going back in %n second(s)", nullptr, seconds));
}

void CountdownPanel::placeOn(QScreen* screen) {
    if (screen == nullptr) {
        return;
    }
    if (screen != screen_) {
        for (const auto& connection : screenConnections_) disconnect(connection);
        screenConnections_.clear();
        screen_ = screen;
        // The screen's display changed mode, moved or became a mirror: the panel stays
        // centred on it instead of where the old geometry put it.
        auto follow = [this] {
            placeOn(screen_);
            emit followedScreen();
        };
        screenConnections_ << connect(screen, &QScreen::geometryChanged, this, follow)
                           << connect(screen, &QScreen::availableGeometryChanged, this, follow);
    }
    setScreen(screen);
    centreOn(screen->availableGeometry());
}

void CountdownPanel::standOn(QScreen* screen, const QRect& area) {
    for (const auto& connection : screenConnections_) disconnect(connection);
    screenConnections_.clear();
    screen_ = screen;
    if (screen) setScreen(screen);
    centreOn(area);
}

void CountdownPanel::centreOn(const QRect& area) {
    area_ = area;
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

bool CountdownPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Polished by the style just before it first shows: its texts' sizes are final now.
    if (event->type() == QEvent::Polish) fit();
    return handled;
}

void CountdownPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
}

void CountdownPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CountdownPanel::mouseMoveEvent(QMouseEvent* event) {
    // Movable by its background.
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CountdownPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded_) outline.addRoundedRect(edge, 12, 12);
    else outline.addRect(edge);
    painter.fillPath(outline, palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(outline);
}

// --- the host ---

CountdownPanels::CountdownPanels() {
    // Watches every key press from now on, to know which ones went down before the panels.
    if (qApp != nullptr) qApp->installEventFilter(this);
}

CountdownPanels::~CountdownPanels() {
    hidePanels();
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

CountdownPanel* CountdownPanels::addPanel(const QRect& area) {
    auto* panel = new CountdownPanel(*safety_, nullptr, !translucent_ || translucent_());
    // Scaled by the screen it stands on; placed by the area, not tied to that screen (Qt may
    // hand a screen object to another display when the displays change).
    panel->standOn(QGuiApplication::screenAt(area.center()), area);
    panel->show();
    panel->raise();
    panels_.append(panel);
    return panel;
}

void CountdownPanels::showPanels(DisplaySafety& safety) {
    hidePanels();
    safety_ = &safety;
    pressBeforePanels_ = lastPress_;
    // One panel per display that shows a picture of its own (mirrors share their source's),
    // where the displays stand now. Where the system's displays are known their areas count:
    // Qt's screens may still have the geometry of a mirror that has ended, or of a display
    // just switched off. With no screen the countdown runs without a panel.
    const std::vector<QRect> areas = areas_ ? areas_() : std::vector<QRect>{};
    QList<QRect> shown;
    if (!areas.empty()) {
        for (const QRect& area : areas) {
            if (shown.contains(area)) continue;
            shown.append(area);
            addPanel(area);
        }
    } else {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (shown.contains(screen->geometry())) continue;
            shown.append(screen->geometry());
            auto* panel = new CountdownPanel(safety, nullptr, !translucent_ || translucent_());
            panel->placeOn(screen);
            connect(panel, &CountdownPanel::followedScreen, this, &CountdownPanels::dropStacked);
            panel->show();
            panel->raise();
            panels_.append(panel);
        }
    }
    filtering_ = true;
    if (!screenRemovedConnection_ && qApp != nullptr) {
        screenRemovedConnection_ =
            connect(qApp, &QGuiApplication::screenRemoved, this, &CountdownPanels::screenRemoved);
    }
    if (areas_ && qApp != nullptr) {
        screenConnections_ << connect(qApp, &QGuiApplication::screenAdded, this, &CountdownPanels::screensChanged);
        for (QScreen* screen : QGuiApplication::screens())
            screenConnections_ << connect(screen, &QScreen::geometryChanged, this, &CountdownPanels::screensChanged);
    }
}

void CountdownPanels::screensChanged() {
    if (replacing_) return;
    replacing_ = true;
    QTimer::singleShot(0, this, [this] {
        replacing_ = false;
        if (filtering_) displaysChanged();
    });
}

void CountdownPanels::displaysChanged() {
    // Only while a countdown shows: the notice of a change's own display update may come
    // after the answer, and must not bring panels back for a countdown that has ended.
    if (!filtering_) return;
    if (areas_) {
        std::vector<QRect> areas = areas_();
        if (areas.empty() || !safety_) return; // nothing known: leave the panels where they are
        std::vector<QRect> distinct;
        for (const QRect& a : areas)
            if (std::find(distinct.begin(), distinct.end(), a) == distinct.end()) distinct.push_back(a);
        // A panel whose display stands where it stood stays as it is.
        QList<QPointer<CountdownPanel>> free;
        std::vector<QRect> open;
        QList<QPointer<CountdownPanel>> staying;
        for (const auto& panel : panels_) {
            if (!panel) continue;
            const auto at = panel->area();
            auto match = at ? std::find(distinct.begin(), distinct.end(), *at) : distinct.end();
            const bool taken = match != distinct.end() &&
                               std::any_of(staying.begin(), staying.end(), [&](const QPointer<CountdownPanel>& p) {
                                   return p && p->area() == *at;
                               });
            if (match != distinct.end() && !taken) staying.append(panel);
            else free.append(panel);
        }
        for (const QRect& area : distinct) {
            if (std::any_of(staying.begin(), staying.end(),
                            [&](const QPointer<CountdownPanel>& p) { return p && p->area() == area; }))
                continue;
            open.push_back(area);
        }
        panels_ = staying;
        // The others go to the displays left without one: first the one nearest each.
        for (const QRect& area : open) {
            if (free.isEmpty()) {
                addPanel(area);
                continue;
            }
            auto nearest = std::min_element(free.begin(), free.end(), [&](const auto& a, const auto& b) {
                const QPoint da = a->geometry().center() - area.center();
                const QPoint db = b->geometry().center() - area.center();
                return da.manhattanLength() < db.manhattanLength();
            });
            CountdownPanel* panel = *nearest;
            free.erase(nearest);
            panel->standOn(QGuiApplication::screenAt(area.center()), area);
            panel->show();
            panels_.append(panel);
        }
        for (const auto& panel : free) {
            if (!panel) continue;
            panel->hide();
            panel->deleteLater();
        }
        return;
    }
    std::vector<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    if (areas.empty()) return; // nothing known: leave the panels where they are
    for (const auto& panel : panels_) {
        if (!panel) continue;
        const QRect frame = panel->geometry();
        if (std::any_of(areas.begin(), areas.end(), [&](const QRect& a) { return a.contains(frame); })) continue;
        // The display nearest to the panel's centre: the panel's own display when it only
        // changed size, the one it now mirrors, or another when it left.
        const QPoint centre = frame.center();
        auto distance = [&](const QRect& a) {
            const int dx = std::max({a.left() - centre.x(), 0, centre.x() - a.right()});
            const int dy = std::max({a.top() - centre.y(), 0, centre.y() - a.bottom()});
            return static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
        };
        const auto nearest =
            std::min_element(areas.begin(), areas.end(), [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
        panel->centreOn(*nearest);
    }
    dropStacked();
}

void CountdownPanels::dropStacked() {
    // Two panels over each other: their displays now show one picture (one became a mirror,
    // or one left and its panel came over). One panel per display is enough.
    QList<QRect> kept;
    for (auto it = panels_.begin(); it != panels_.end();) {
        CountdownPanel* panel = *it;
        if (!panel || !panel->isVisible()) {
            ++it;
            continue;
        }
        const QRect frame = panel->geometry();
        if (std::none_of(kept.begin(), kept.end(), [&](const QRect& k) { return k.intersects(frame); })) {
            kept.append(frame);
            ++it;
            continue;
        }
        panel->hide();
        panel->deleteLater();
        it = panels_.erase(it);
    }
}

void CountdownPanels::screenRemoved(QScreen* screen) {
    if (areas_) {
        // Qt carries the windows of a screen that left to another one: the panels go where
        // the displays stand.
        screensChanged();
        return;
    }
    // Qt would carry the window to another screen at its old, now off-screen position.
    QScreen* refuge = nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (candidate == screen) continue;
        if (candidate == QGuiApplication::primaryScreen() || refuge == nullptr) refuge = candidate;
    }
    for (const auto& panel : panels_) {
        if (!panel || panel->placedScreen() != screen) continue;
        // No screen left: the countdown goes on without a panel; the keys still work.
        if (refuge) panel->placeOn(refuge);
        else panel->hide();
    }
    dropStacked();
}

void CountdownPanels::hidePanels() {
    filtering_ = false;
    if (screenRemovedConnection_) {
        disconnect(screenRemovedConnection_);
        screenRemovedConnection_ = {};
    }
    for (const auto& connection : screenConnections_) disconnect(connection);
    screenConnections_.clear();
    for (const auto& panel : panels_) {
        if (panel) {
            panel->hide();
            // Later: the panel's own button may be what asked to hide it.
            panel->deleteLater();
        }
    }
    panels_.clear();
}

int CountdownPanels::panelCount() const { return static_cast<int>(panels().size()); }

QList<CountdownPanel*> CountdownPanels::panels() const {
    QList<CountdownPanel*> out;
    for (const auto& panel : panels_) {
        if (panel) out.append(panel);
    }
    return out;
}

QPushButton* CountdownPanels::buttonAt(const QPoint& global) const {
    for (CountdownPanel* panel : panels()) {
        if (!panel->isVisible()) continue;
        for (QPushButton* button : {panel->keepButton(), panel->goBackButton()}) {
            if (button->isVisible() && button->isEnabled() &&
                QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(global))
                return button;
        }
    }
    return nullptr;
}

bool CountdownPanels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        // A press is offered as a shortcut first (a list takes Return there), then to every
        // widget in turn: the stamp of the newest one seen.
        lastPress_ = std::max<quint64>(lastPress_, static_cast<QKeyEvent*>(event)->timestamp());
    }
    if (!filtering_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress && safety_) {
        // While a pop-up is open (the menu-bar panel, a menu) it takes every press, closes on
        // one outside itself and lets it go no further: a press on Keep or Go Back answers
        // the countdown all the same, and the pop-up closes as it would.
        const auto* press = static_cast<QMouseEvent*>(event);
        QWidget* popup = QApplication::activePopupWidget();
        const QPoint at = press->globalPosition().toPoint();
        if (popup && press->button() == Qt::LeftButton && !popup->frameGeometry().contains(at)) {
            if (QPushButton* button = buttonAt(at)) button->click(); // hides the panels: once
        }
    }
    if (event->type() == QEvent::KeyPress && safety_ && watched->isWidgetType()) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (const auto key = keyCode(keyEvent->key())) {
            // The key went down before the panels appeared (the Return that chose a menu item
            // and is still on its way through the widgets, a key held since): it answers
            // nothing, and goes on as if no panel showed. A press without a time stamp is one
            // the program made itself, and counts.
            const quint64 stamp = keyEvent->timestamp();
            if (keyEvent->isAutoRepeat() || (stamp != 0 && stamp <= pressBeforePanels_))
                return QObject::eventFilter(watched, event);
            if (safety_->ownWindowKeyDown(*key, modifiersOf(keyEvent->modifiers()))) {
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

CountdownPanels::DisplayAreas registryDisplayAreas(DisplayManager& manager) {
    return [&manager] {
        // Asked of the system, not of the registry: right after a change (a mirror ended, a
        // display switched off, a new main display) the registry still lists the displays as
        // they stood before it, until it hears of the change.
        std::vector<QRect> areas;
        const auto& features = manager.features();
        const auto& displays = features ? features->backend().displays : nullptr;
        if (!displays) {
            const ScreenMap map(manager);
            for (const DisplayInfo& d : manager.displays()) {
                if (d.mirrorOf || d.bounds.isEmpty()) continue;
                areas.push_back(map.logical(d.bounds));
            }
            return areas;
        }
        displays->refresh();
        // Its places and its origin on the root window come from one moment.
        const ScreenMap map(manager);
        for (const DisplayId id : displays->online()) {
            const auto facts = displays->facts(id);
            if (!facts || !facts->enabled || facts->mirrorOf || facts->bounds.isEmpty()) continue;
            areas.push_back(map.logical(facts->bounds));
        }
        return areas;
    };
}

} // namespace vistrel
