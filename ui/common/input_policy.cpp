#include "ui/common/input_policy.hpp"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QStackedLayout>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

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

// The ring drawn over a focused control whose style shows focus too faintly.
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
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

bool wantsRing(const QWidget* w) { return qobject_cast<const QSlider*>(w) || qobject_cast<const QToolButton*>(w); }

FocusRing* ringOf(QWidget* w) { return w->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly); }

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
    if (takesTab(w)) {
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
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* p = next->parentWidget(); p; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(next);
            break;
        }
    }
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
    case QEvent::FocusIn:
        if (wantsRing(w)) {
            FocusRing* ring = ringOf(w);
            if (!ring) ring = new FocusRing(w);
            ring->follow();
            ring->show();
        }
        break;
    case QEvent::FocusOut:
        if (FocusRing* ring = wantsRing(w) ? ringOf(w) : nullptr) ring->hide();
        break;
    case QEvent::Resize:
        if (FocusRing* ring = wantsRing(w) ? ringOf(w) : nullptr) ring->follow();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || mods != Qt::NoModifier || w != QApplication::focusWidget() || keepsTab(w)) break;
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        if (moveFocus(w, forward)) return true;
        break;
    }
    default: break;
    }
    return false;
}

} // namespace vistrel
