#include "ui/common/input_policy.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedLayout>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

#include "ui/common/tones.hpp"

namespace vistrel {
namespace {

// Controls whose value the wheel would change.
bool takesWheelValue(const QWidget* w) {
    return qobject_cast<const QSlider*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// The control a wheel over `w` would change: `w` itself, or the control it is a part of
// (the text field inside a spin box or an editable picker).
QWidget* wheelControl(QWidget* w) {
    if (takesWheelValue(w)) return w;
    if (QWidget* parent = w->parentWidget(); parent && takesWheelValue(parent)) return parent;
    return nullptr;
}

bool hasFocusWithin(const QWidget* control) {
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == control || control->isAncestorOf(focused));
}

// A tenth of the range per click on the groove (and per Page Up or Down).
void widenPageStep(QSlider* slider) {
    const int tenth = (slider->maximum() - slider->minimum()) / 10;
    if (slider->pageStep() < tenth) slider->setPageStep(tenth);
}

// The ring drawn over a focused control: two pixels in the focus colour along its edge,
// and a line of the window's colour inside them, so the ring stands apart from the
// control's own face whatever its colour (a chosen segment is filled with the highlight).
class FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget* control) : QWidget(control) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        follow();
    }
    void follow() {
        setGeometry(parentWidget()->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        const QRectF edge = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(palette().color(QPalette::Window), 1));
        painter.drawRoundedRect(edge.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        painter.setPen(QPen(focusColour(palette()), 2));
        painter.drawRoundedRect(edge, 4, 4);
    }
};

// Controls that show their focus with a ring. A list shows it on its current row (the
// style draws it there); a label when the keyboard can reach it: links it can follow, or
// text it can select (whose thin caret alone is no mark to find).
bool wantsRing(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->textInteractionFlags().testAnyFlags(Qt::LinksAccessibleByKeyboard |
                                                          Qt::TextSelectableByKeyboard);
    // A page without controls is a tab stop itself, so the keys can scroll it.
    if (qobject_cast<const QScrollArea*>(w)) return true;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QSlider*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLineEdit*>(w);
}

// The control whose focus `w` has: `w`, or the spin box or picker whose text field it is.
QWidget* focusedControl(QWidget* w) {
    QWidget* parent = w->parentWidget();
    if (qobject_cast<QLineEdit*>(w) && parent &&
        (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)))
        return parent;
    return w;
}

// Whether a focused control shows its ring: always for what the wheel or the keys change
// once focused (sliders, pickers, spin boxes, text fields), so the user sees which control
// takes them; for buttons, switches and links when focus came from the keyboard, as on
// the desktop, not after every click.
bool showsRingNow(const QWidget* control) {
    return takesWheelValue(control) || qobject_cast<const QLineEdit*>(control) ||
           control->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// By name: a FocusRing has no meta-object of its own, so a search by type would take any
// child widget (a spin box's text field) for one.
FocusRing* ringOf(QWidget* w) {
    return static_cast<FocusRing*>(w->findChild<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly));
}

void showRing(QWidget* control) {
    FocusRing* ring = ringOf(control);
    if (!ring) ring = new FocusRing(control);
    ring->follow();
    ring->show();
}

// ---- Tab order ----

bool takesTab(const QWidget* w) {
    return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Orders widgets as they stand: by top edge, then left edge, in the parent's coordinates.
void sortByPlace(QList<QWidget*>& widgets) {
    std::stable_sort(widgets.begin(), widgets.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ra = a->geometry();
        const QRect rb = b->geometry();
        // Side by side when each one's middle lies within the other's height.
        const bool sideBySide = ra.top() < rb.bottom() && rb.top() < ra.bottom();
        if (!sideBySide) return ra.top() < rb.top();
        return ra.left() < rb.left();
    });
}

void layoutWidgets(QLayout* layout, QList<QWidget*>& out);

void itemWidgets(QLayoutItem* item, QList<QWidget*>& out) {
    if (!item) return;
    if (QWidget* w = item->widget()) out.push_back(w);
    else if (QLayout* inner = item->layout()) layoutWidgets(inner, out);
}

// The widgets of a layout in reading order: a form row by row (label, then field), a grid
// row by row, a box in its direction, a stack only its page on top.
void layoutWidgets(QLayout* layout, QList<QWidget*>& out) {
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int r = 0; r < form->rowCount(); ++r) {
            QLayoutItem* previous = nullptr; // a spanning item answers for more than one role
            for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
                QLayoutItem* item = form->itemAt(r, role);
                if (item == previous) continue;
                itemWidgets(item, out);
                if (item) previous = item;
            }
        }
        return;
    }
    if (auto* stack = qobject_cast<QStackedLayout*>(layout)) {
        if (QWidget* current = stack->currentWidget()) out.push_back(current);
        return;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        QList<std::pair<std::pair<int, int>, int>> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            cells.push_back({{row, column}, i});
        }
        std::stable_sort(cells.begin(), cells.end());
        for (const auto& cell : cells) itemWidgets(grid->itemAt(cell.second), out);
        return;
    }
    QList<QWidget*> mine;
    for (int i = 0; i < layout->count(); ++i) itemWidgets(layout->itemAt(i), mine);
    if (auto* box = qobject_cast<QBoxLayout*>(layout);
        box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop))
        std::reverse(mine.begin(), mine.end());
    out.append(mine);
}

// The visible child widgets of `w` in reading order: those its layout places, in the
// layout's order, then any others by where they stand.
QList<QWidget*> orderedChildren(QWidget* w) {
    QList<QWidget*> ordered;
    if (QLayout* layout = w->layout()) layoutWidgets(layout, ordered);
    QList<QWidget*> loose;
    for (QObject* child : w->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (c && !c->isWindow() && !ordered.contains(c)) loose.push_back(c);
    }
    sortByPlace(loose);
    ordered.append(loose);
    ordered.erase(std::remove_if(ordered.begin(), ordered.end(),
                                 [w](QWidget* c) { return c->parentWidget() != w && !w->isAncestorOf(c); }),
                  ordered.end());
    return ordered;
}

void collect(QWidget* w, QList<QWidget*>& out) {
    if (!w->isVisible()) return;
    if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget()) {
        // A page: Tab goes through what it holds, not to the area itself.
        const auto before = out.size();
        collect(scroll->widget(), out);
        if (out.size() == before && takesTab(w)) out.push_back(w);
        return;
    }
    // A window that takes focus itself (a panel, for Escape) is no stop: its controls are.
    if (takesTab(w) && !w->isWindow()) {
        out.push_back(w);
        // A control's own parts (a picker's text field, a spin box's) are the control;
        // only a group box with a switch holds further controls.
        if (!qobject_cast<QGroupBox*>(w)) return;
    }
    for (QWidget* child : orderedChildren(w)) collect(child, out);
}

// Tab stays inside a text editor or a table that uses it.
bool keepsTab(const QWidget* w) {
    if (auto* text = qobject_cast<const QTextEdit*>(w)) return !text->tabChangesFocus();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->tabChangesFocus();
    if (auto* view = qobject_cast<const QAbstractItemView*>(w)) return view->tabKeyNavigation();
    return false;
}

// Scrolls the area `w` stands in so that `w` shows; when `w` fits in the view together with
// everything above it, the area goes to its top, so the page's heading shows whole too.
void showInScrollArea(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(p);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(w)) continue;
        const int bottom = w->mapTo(scroll->widget(), QPoint(0, w->height())).y();
        if (bottom <= scroll->viewport()->height()) scroll->verticalScrollBar()->setValue(0);
        else scroll->ensureWidgetVisible(w);
        return;
    }
}

bool moveFocus(QWidget* from, bool forward) {
    const QList<QWidget*> order = InputPolicy::tabOrder(from->window());
    qsizetype at = order.indexOf(from);
    if (at < 0) {
        const auto holder = std::find_if(order.begin(), order.end(), [from](QWidget* w) { return w->isAncestorOf(from); });
        if (holder == order.end()) return false;
        at = holder - order.begin();
    }
    const qsizetype n = order.size();
    if (n < 2) return false;
    QWidget* next = order[(at + (forward ? 1 : n - 1)) % n];
    // Qt marks a focus change as the keyboard's only inside its own Tab handling, which
    // this replaces: the mark is what lets focus show on buttons and rows.
    next->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    showInScrollArea(next);
    return true;
}

bool enterWindow(QWidget* window, bool forward) {
    const QList<QWidget*> order = InputPolicy::tabOrder(window);
    if (order.isEmpty()) return false;
    QWidget* first = forward ? order.first() : order.last();
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    first->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    showInScrollArea(first);
    return true;
}

} // namespace

void InputPolicy::install(QApplication& app) {
    if (app.findChild<InputPolicy*>(QString(), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new InputPolicy(&app));
}

QList<QWidget*> InputPolicy::tabOrder(QWidget* window) {
    QList<QWidget*> out;
    if (window) collect(window, out);
    return out;
}

bool InputPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        if (takesWheelValue(w) && w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
        if (auto* slider = qobject_cast<QSlider*>(w); slider && !slider->property("vistrelPageStep").toBool()) {
            slider->setProperty("vistrelPageStep", true);
            widenPageStep(slider);
            connect(slider, &QSlider::rangeChanged, slider, [slider] { widenPageStep(slider); });
        }
        break;
    case QEvent::Wheel: {
        QWidget* control = wheelControl(w);
        if (!control || hasFocusWithin(control)) break;
        // Not this control's: the event goes on to its parents, up to what scrolls.
        event->ignore();
        return true;
    }
    case QEvent::MouseButtonPress:
        // From the mouse on, buttons show focus no more until the keyboard moves it.
        w->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
        break;
    case QEvent::FocusIn: {
        QWidget* control = focusedControl(w);
        if (wantsRing(control) && showsRingNow(control)) showRing(control);
        break;
    }
    case QEvent::FocusOut: {
        QWidget* control = focusedControl(w);
        if (FocusRing* ring = wantsRing(control) ? ringOf(control) : nullptr) ring->hide();
        break;
    }
    case QEvent::Resize:
        if (FocusRing* ring = wantsRing(w) ? ringOf(w) : nullptr) ring->follow();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || mods != Qt::NoModifier) break;
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        // A window where no control has focus yet (a panel just opened): Tab starts at its
        // first control, Shift+Tab at its last, not at whatever Qt chained first.
        if (w->isWindow() && (!QApplication::focusWidget() || QApplication::focusWidget() == w) &&
            enterWindow(w, forward))
            return true;
        if (w != QApplication::focusWidget() || keepsTab(w)) break;
        // A control made of parts of its own (the arrangement canvas's displays) goes
        // through them first, and hands Tab on after its last.
        if (w->metaObject()->indexOfMethod("tabWithin(bool)") >= 0) {
            bool taken = false;
            QMetaObject::invokeMethod(w, "tabWithin", Qt::DirectConnection, Q_RETURN_ARG(bool, taken), Q_ARG(bool, forward));
            if (taken) return true;
        }
        if (moveFocus(w, forward)) return true;
        break;
    }
    default: break;
    }
    return false;
}

} // namespace vistrel
