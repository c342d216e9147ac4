/*
 * Brings rows on screen up to date by building them anew in a hidden container and comparing the
 * two layouts. When both have the same shape, the old widgets stay and take over the fresh ones'
 * values, so focus, open menus and held sliders survive; otherwise the fresh container replaces
 * the old one. RedrawWhenShown decides when such a redraw runs: at once, once per event loop turn,
 * when a hidden view is shown, or later while the user is holding something.
 */
#include "ui/common/rows_in_place.hpp"

#include "ui/common/section_style.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QSlider>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/section_style.hpp"

namespace vistrel {
namespace {

// The shape of a container's rows: one token per layout place, and the widgets in the
// same order.
struct Shape {
    // Brackets and spacers add a token but no widget. Two shapes with equal tokens therefore have
    // equally long widget lists, and the same index means the same place and class name in both.
    QStringList tokens;
    QList<QWidget*> widgets;
};

void describe(QLayout* layout, Shape& shape);

void describeItem(QLayoutItem* item, const QString& place, Shape& shape) {
    if (!item) return;
    if (QWidget* w = item->widget()) {
        // A label named "title" at place 0 gives "0:QLabel#title". Text and values are left out on
        // purpose: they may differ without the rows being replaced.
        shape.tokens << place + QLatin1Char(':') + QString::fromLatin1(w->metaObject()->className()) +
                            QLatin1Char('#') + w->objectName();
        shape.widgets << w;
        // Only widgets placed by a layout are followed; child widgets outside one do not count
        // towards the shape.
        if (QLayout* inner = w->layout()) {
            shape.tokens << QStringLiteral("(");
            describe(inner, shape);
            shape.tokens << QStringLiteral(")");
        }
    } else if (QLayout* inner = item->layout()) {
        shape.tokens << place + QLatin1Char(':') + QString::fromLatin1(inner->metaObject()->className()) +
                            QLatin1Char('(');
        describe(inner, shape);
        shape.tokens << QStringLiteral(")");
    } else {
        shape.tokens << place + QStringLiteral(":space");
    }
}

void describe(QLayout* layout, Shape& shape) {
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int r = 0; r < form->rowCount(); ++r) {
            QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
            QLayoutItem* spanning = form->itemAt(r, QFormLayout::SpanningRole);
            describeItem(label, QStringLiteral("L%1").arg(r), shape);
            // A spanning item answers for more than one role: described once.
            if (field != label) describeItem(field, QStringLiteral("F%1").arg(r), shape);
            if (spanning != field && spanning != label) describeItem(spanning, QStringLiteral("S%1").arg(r), shape);
        }
        // The loop below would describe the form's items a second time, by index.
        return;
    }
    for (int i = 0; i < layout->count(); ++i) describeItem(layout->itemAt(i), QString::number(i), shape);
}

Shape shapeOf(QWidget* container) {
    Shape shape;
    if (container->layout()) describe(container->layout(), shape);
    return shape;
}

// Goes from the cheap tests to the dear one: null, shared data, theme name, and only then the
// pixels at 16 by 16.
bool sameIcon(const QIcon& a, const QIcon& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    if (a.cacheKey() == b.cacheKey()) return true;
    if (!a.name().isEmpty() || !b.name().isEmpty()) return a.name() == b.name();
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

bool samePixmap(const QPixmap& a, const QPixmap& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.cacheKey() == b.cacheKey() || a.toImage() == b.toImage();
}

// Equal means the same texts and data in the same order; item icons do not count.
bool sameItems(const QComboBox* a, const QComboBox* b) {
    if (a->count() != b->count()) return false;
    for (int i = 0; i < a->count(); ++i)
        if (a->itemText(i) != b->itemText(i) || a->itemData(i) != b->itemData(i)) return false;
    return true;
}

// Hidden by its maker, not only because its container is not shown (yet).
bool explicitlyHidden(const QWidget* w) {
    // A child that was never shown also counts as hidden in Qt, so the hidden flag alone would not
    // tell the two cases apart.
    return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

// The widget on screen takes what the fresh one shows, changing only what differs.
void adopt(QWidget* kept, QWidget* fresh) {
    // Properties are only added or overwritten: one that only the kept widget has stays. Signal
    // connections are not carried over either, so a kept widget goes on with the handlers it got
    // from the build that made it.
    for (const QByteArray& name : fresh->dynamicPropertyNames()) kept->setProperty(name, fresh->property(name));
    if (kept->isEnabled() != fresh->isEnabled()) kept->setEnabled(fresh->isEnabled());
    if (kept->toolTip() != fresh->toolTip()) kept->setToolTip(fresh->toolTip());
    if (kept->accessibleName() != fresh->accessibleName()) kept->setAccessibleName(fresh->accessibleName());
    if (kept->styleSheet() != fresh->styleSheet()) kept->setStyleSheet(fresh->styleSheet());
    // Only a palette or font set on the fresh widget itself is copied; an inherited one reaches
    // the kept widget through its own parents.
    if (fresh->testAttribute(Qt::WA_SetPalette) && kept->palette() != fresh->palette()) kept->setPalette(fresh->palette());
    if (fresh->testAttribute(Qt::WA_SetFont) && kept->font() != fresh->font()) kept->setFont(fresh->font());

    // The static casts in these branches rest on the equal tokens: the fresh widget has the same
    // class name as the kept one.
    if (auto* label = qobject_cast<QLabel*>(kept)) {
        auto* other = static_cast<QLabel*>(fresh);
        if (!other->text().isEmpty() || label->pixmap().isNull()) {
            if (label->text() != other->text()) label->setText(other->text());
        }
        // A symbol that follows the palette goes on following it in the kept label.
        if (!takeSymbolOf(label, other) && !samePixmap(label->pixmap(), other->pixmap()) && !other->pixmap().isNull())
            label->setPixmap(other->pixmap());
    } else if (auto* button = qobject_cast<QAbstractButton*>(kept)) {
        auto* other = static_cast<QAbstractButton*>(fresh);
        if (button->text() != other->text()) button->setText(other->text());
        if (!sameIcon(button->icon(), other->icon())) button->setIcon(other->icon());
        button->setCheckable(other->isCheckable());
        // A button's menu is made with its rows: the fresh one, whose items are today's,
        // takes the place of the old unless that one is open.
        auto* tool = qobject_cast<QToolButton*>(button);
        auto* otherTool = qobject_cast<QToolButton*>(other);
        if (tool && otherTool && otherTool->menu() && !(tool->menu() && tool->menu()->isVisible())) {
            QMenu* old = tool->menu();
            QMenu* menu = otherTool->menu();
            otherTool->setMenu(nullptr);
            // A menu owned by the fresh button would be deleted with it, so it changes parent. The
            // window flags are passed along because setParent() without them would turn the popup
            // into a plain child widget.
            if (menu->parent() == other) menu->setParent(tool, menu->windowFlags());
            tool->setMenu(menu);
            // A menu that belongs to someone else is only detached, not deleted.
            if (old && old->parent() == tool) old->deleteLater();
        }
        if (button->isChecked() != other->isChecked()) {
            // Signals are blocked so that handlers do not take a redraw for a click by the user.
            const QSignalBlocker block(button);
            button->setChecked(other->isChecked());
            button->update();
        }
    } else if (auto* picker = qobject_cast<QComboBox*>(kept)) {
        auto* other = static_cast<QComboBox*>(fresh);
        const QSignalBlocker block(picker);
        if (!sameItems(picker, other)) {
            picker->clear();
            for (int i = 0; i < other->count(); ++i) picker->addItem(other->itemIcon(i), other->itemText(i), other->itemData(i));
        }
        // Comes after the refill, because clear() drops the current index.
        if (picker->currentIndex() != other->currentIndex()) picker->setCurrentIndex(other->currentIndex());
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(kept)) {
        auto* other = static_cast<QAbstractSlider*>(fresh);
        // A handle the user is dragging is left alone. The range goes first since setValue()
        // clamps to it: moving from 0..100 to 0..200 with value 150, the other order would stop at
        // 100.
        if (!slider->isSliderDown()) {
            const QSignalBlocker block(slider);
            slider->setRange(other->minimum(), other->maximum());
            slider->setSingleStep(other->singleStep());
            slider->setValue(other->value());
        }
    } else if (auto* field = qobject_cast<QLineEdit*>(kept)) {
        auto* other = static_cast<QLineEdit*>(fresh);
        // A field with focus keeps its text, so a redraw does not overwrite what is being typed.
        if (!field->hasFocus() && field->text() != other->text()) field->setText(other->text());
    }
    if (explicitlyHidden(kept) != explicitlyHidden(fresh)) kept->setVisible(!explicitlyHidden(fresh));
}

QWidget* emptyLike(QWidget* container) {
    QWidget* parent = container->parentWidget();
    // The same parent as the old container, so the fresh rows inherit the same font and palette
    // and can take its place directly.
    auto* fresh = makeRowsContainer(parent, qobject_cast<QFormLayout*>(container->layout()) != nullptr);
    if (auto* box = qobject_cast<QBoxLayout*>(container->layout()); box && box->direction() != QBoxLayout::TopToBottom)
        static_cast<QBoxLayout*>(fresh->layout())->setDirection(box->direction());
    fresh->setObjectName(container->objectName());
    if (QLayout* old = container->layout()) {
        fresh->layout()->setContentsMargins(old->contentsMargins());
        fresh->layout()->setSpacing(old->spacing());
    }
    return fresh;
}

} // namespace

// Equal items leave the picker untouched, its choice included. A refill loses the earlier choice
// without any signal, so the caller has to select again afterwards.
void setPickerItems(QComboBox* picker, const QList<std::pair<QString, QVariant>>& items) {
    bool same = picker->count() == items.size();
    for (qsizetype i = 0; same && i < items.size(); ++i)
        same = picker->itemText(int(i)) == items[i].first && picker->itemData(int(i)) == items[i].second;
    if (same) return;
    const QSignalBlocker block(picker);
    picker->clear();
    for (const auto& [text, data] : items) picker->addItem(text, data);
}

QWidget* makeRowsContainer(QWidget* parent, bool form) {
    auto* w = new QWidget(parent);
    if (form) {
        auto* layout = new QFormLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    } else {
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    return w;
}

// As a child of the view, this object goes when the view goes.
RedrawWhenShown::RedrawWhenShown(QWidget* view, std::function<void()> redraw)
    : QObject(view), view_(view), redraw_(std::move(redraw)) {
    view->installEventFilter(this);
}

// However many requests come while the view is hidden, they leave one mark and lead to one redraw
// when it is shown.
void RedrawWhenShown::request() {
    if (!view_->isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    redraw_();
}

void RedrawWhenShown::schedule() {
    if (!view_->isVisible()) {
        request();
        return;
    }
    // Calls made before the queued one runs are merged: three in a row give one redraw.
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the redraw, so a schedule() made during it queues another. Going
            // through request() covers a view hidden in the meantime.
            pending_ = false;
            request();
        },
        Qt::QueuedConnection);
}

// Meant to be asked by the redraw callback itself, which stops when the answer is true. The retry
// calls that callback directly, and it has to ask here again: this is where the pending mark is
// cleared once nothing is held or open. Until then the mark keeps schedule() from queueing more
// redraws.
bool RedrawWhenShown::putOffForTheUser() {
    const auto sliders = view_->findChildren<QSlider*>();
    const auto menus = view_->findChildren<QMenu*>();
    const auto pickers = view_->findChildren<QComboBox*>();
    if (std::none_of(sliders.begin(), sliders.end(), [](QSlider* s) { return s->isSliderDown(); }) &&
        std::none_of(menus.begin(), menus.end(), [](QMenu* m) { return m->isVisible(); }) &&
        std::none_of(pickers.begin(), pickers.end(), [](QComboBox* c) { return c->view() && c->view()->isVisible(); })) {
        pending_ = false;
        return false;
    }
    pending_ = true;
    QTimer::singleShot(150, this, [this] { redraw_(); });
    return true;
}

bool RedrawWhenShown::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the view handles its show event, so the rows are renewed before they
    // are first painted.
    if (watched == view_ && event->type() == QEvent::Show && stale_) {
        stale_ = false;
        redraw_();
    }
    return false;
}

// When the shape is unchanged, the widgets that `build` made are deleted before this returns, so
// pointers to them must not be kept. When it differs, `container` is changed to point at the new
// rows, and pointers into the old ones are the ones that end.
void redrawRows(QWidget*& container, const std::function<void(QWidget* into)>& build) {
    QWidget* fresh = emptyLike(container);
    fresh->hide();
    build(fresh);

    const Shape now = shapeOf(container);
    const Shape next = shapeOf(fresh);
    // A changed text or value leaves the tokens equal; an added row, another widget class or
    // another object name does not.
    if (now.tokens == next.tokens) {
        for (qsizetype i = 0; i < now.widgets.size(); ++i) adopt(now.widgets[i], next.widgets[i]);
        delete fresh;
        return;
    }

    // Another shape: the new rows take the old ones' place.
    QWidget* old = container;
    if (QLayout* around = old->parentWidget() ? old->parentWidget()->layout() : nullptr) {
        // replaceWidget() hands back the old layout item, which the caller owns; deleting it
        // leaves the old widget itself alive.
        delete around->replaceWidget(old, fresh);
    }
    // Shown before focus is handed over, since a hidden widget cannot take it at once.
    fresh->show();
    container = fresh;
    // Focus leaves the old rows before they are hidden: hiding a focused widget would pass
    // focus on down the page and scroll the page to it.
    QWidget* focused = QApplication::focusWidget();
    if (focused && old->isAncestorOf(focused)) {
        QWidget* again = nullptr;
        if (!focused->objectName().isEmpty()) {
            // The new counterpart is found by object name, and the first visible one wins when
            // several share it. Without a name or a match, focus goes to the parent.
            for (QWidget* candidate : fresh->findChildren<QWidget*>(focused->objectName())) {
                if (candidate->isVisibleTo(fresh)) {
                    again = candidate;
                    break;
                }
            }
        }
        (again ? again : old->parentWidget())->setFocus(Qt::OtherFocusReason);
    }
    old->hide();
    // Deleted later, not here: the redraw may have been started by a signal from one of these very
    // widgets, which is still running.
    old->deleteLater();
}

} // namespace vistrel
