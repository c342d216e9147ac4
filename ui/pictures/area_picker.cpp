/*
 * Lets the user drag a rectangle on a window laid over a display and hands it back as fractions of
 * that window. A static slot owns the one AreaPicker, which owns its view: the view turns mouse
 * and key events into a selection and calls onFinish, which leads to finish(). That takes the
 * picker out of the slot, hides the window, converts the selection and only then calls the
 * completion. The pick() by display id first finds the frame and, where windows cannot be
 * see-through, a still, then goes on to the pick() by frame.
 */
#include "ui/pictures/area_picker.hpp"

#include "ui/common/screen_map.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

#include "os/capture/screen_capture.hpp"
#include "os/display/compositing.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"

namespace vistrel {

namespace {

// The slot owns the picker on screen and is empty when there is none; pick() fills it and finish()
// empties it.
std::unique_ptr<AreaPicker>& currentSlot() {
    static std::unique_ptr<AreaPicker> picker;
    return picker;
}

// One frame of a display at its own pixel size; a null image when it cannot be captured.
QImage stillOf(os::ScreenCapture& capture, DisplayId display) {
    const auto pixels = capture.displayPixels(display);
    if (!pixels || pixels->width < 1 || pixels->height < 1) return {};
    os::CaptureRequest request;
    request.kind = os::CaptureRequest::Kind::display;
    request.display = display;
    request.size = *pixels;
    auto stream = capture.open(request);
    Image frame;
    if (!stream || !stream->read(frame) || frame.width < 1 || frame.height < 1) return {};
    // The QImage only wraps the frame's buffer, which dies at the return, so the pixels are copied
    // out. Rows are tightly packed, 4 bytes a pixel, and RGB32 ignores the alpha byte.
    return QImage(reinterpret_cast<const uchar*>(frame.pixels.data()), frame.width, frame.height, frame.width * 4,
                  QImage::Format_RGB32)
        .copy();
}

} // namespace

AreaPickerView::AreaPickerView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("areaPicker"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(false);
    setWindowTitle(AppLocale::localized("Drag over the part to show. Escape cancels."));
}

bool AreaPickerView::selectionIsLargeEnough() const {
    return selection_ && selection_->width() >= kMinimumSide && selection_->height() >= kMinimumSide;
}

void AreaPickerView::mousePressEvent(QMouseEvent* event) {
    start_ = event->position();
    selection_.reset();
    update();
}

void AreaPickerView::mouseMoveEvent(QMouseEvent* event) {
    if (!start_) return;
    const QPointF p = event->position();
    // Built from the smaller coordinates and the absolute distances, so any drag direction works:
    // from (300, 200) to (100, 250) gives x 100, y 200, 200 wide and 50 high.
    selection_ = QRectF(QPointF(std::min(start_->x(), p.x()), std::min(start_->y(), p.y())),
                        QSizeF(std::abs(p.x() - start_->x()), std::abs(p.y() - start_->y())));
    update();
}

// Ends the drag. A selection under the minimum, such as a plain click, is dropped and the picker
// stays open for another try.
void AreaPickerView::mouseReleaseEvent(QMouseEvent*) {
    start_.reset();
    if (selectionIsLargeEnough()) {
        if (onFinish) onFinish(selection_);
    } else {
        selection_.reset();
    }
    update();
}

void AreaPickerView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With onFinish set, a release either finishes or drops the selection, so these keys
        // confirm one whose button is still held down.
        if (selectionIsLargeEnough() && onFinish) onFinish(selection_);
        return;
    case Qt::Key_Escape:
        if (onFinish) onFinish(std::nullopt);
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void AreaPickerView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(AppLocale::localized("Drag over the part to show. Escape cancels."));
        update();
    }
    QWidget::changeEvent(event);
}

void AreaPickerView::setBackdrop(QImage still) {
    backdrop_ = std::move(still);
    update();
}

void AreaPickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!backdrop_.isNull()) {
        // Opaque: the still display, dimmed outside the selection.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The still has the display's own pixel size while the window is in logical units, so it
        // is scaled to fill the window.
        painter.drawImage(QRectF(rect()), backdrop_);
        QRegion dimmed(rect());
        if (selection_) dimmed -= QRegion(selection_->toAlignedRect());
        painter.setClipRegion(dimmed);
        painter.fillRect(rect(), QColor(0, 0, 0, 102));
        painter.setClipping(false);
    } else {
        painter.fillRect(rect(), QColor(0, 0, 0, 102)); // black at 40 %
    }
    if (selection_ && !backdrop_.isNull()) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // Moved out by half the pen's width, so the line runs around the part and not over it.
        painter.drawRect(selection_->adjusted(-0.5, -0.5, 0.5, 0.5));
    } else if (selection_) {
        // A clear hole: the screen shows through undimmed.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode writes the transparent pixels in place of the dimming; blended normally, a
        // transparent fill would change nothing. The normal mode comes back for the outline and
        // the hint.
        painter.fillRect(*selection_, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selection_->adjusted(-0.5, -0.5, 0.5, 0.5));
    }

    const QString hint = AppLocale::localized("Drag over the part to show. Escape cancels.");
    QFont font = this->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(hint), metrics.height());
    // Centred; its lower edge 80 points below the top edge.
    const QRectF box(width() / 2.0 - text.width() / 2, 80 - text.height(), text.width(), text.height());
    QPainterPath back;
    back.addRoundedRect(box.adjusted(-14, -8, 14, 8), 8, 8);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(back, QColor(0, 0, 0, 153)); // black at 60 %
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, hint);
}

AreaPicker::AreaPicker(QRect frame, Completion completion)
    : view_(std::make_unique<AreaPickerView>()), completion_(std::move(completion)) {
    view_->setGeometry(frame);
}

AreaPicker::~AreaPicker() {
    // The view may be on the stack of its own event handler: it goes at the next turn.
    AreaPickerView* view = view_.release();
    // The callback holds a bare pointer to this picker, so it is cleared before the view lives on
    // without it.
    view->onFinish = nullptr;
    view->hide();
    view->deleteLater();
}

AreaPicker* AreaPicker::current() { return currentSlot().get(); }

void AreaPicker::cancelCurrent() {
    if (AreaPicker* picker = current()) picker->finish(std::nullopt);
}

UnitRect AreaPicker::unitRect(const QRectF& selection, QSizeF size) {
    // The record's conversion takes a bottom-left origin.
    const double height = std::max(size.height(), 1.0);
    // In a window 1000 high, a selection at y 100 and 200 high gets y 1000 − 100 − 200 = 700.
    const Rect flipped{selection.x(), height - selection.y() - selection.height(), selection.width(), selection.height()};
    return UnitRect::fromSelection(flipped, Size{size.width(), size.height()});
}

void AreaPicker::pick(std::optional<QRect> frame, Completion completion, QImage backdrop) {
    // The old picker completes before the new frame is looked at, so even a call with no frame
    // ends it.
    cancelCurrent();
    if (!frame || frame->isEmpty()) {
        if (completion) completion(std::nullopt);
        return;
    }
    currentSlot().reset(new AreaPicker(*frame, std::move(completion)));
    AreaPicker* picker = current();
    AreaPickerView* view = picker->view();
    if (!backdrop.isNull()) {
        view->setAttribute(Qt::WA_TranslucentBackground, false);
        view->setBackdrop(std::move(backdrop));
    }
    view->onFinish = [picker](std::optional<QRectF> rect) { picker->finish(rect); };
    view->show();
    view->raise();
    view->activateWindow();
    view->setFocus(Qt::ActiveWindowFocusReason);
    // Keys go here even where the window manager does not hand a frameless window the focus.
    view->grabKeyboard();
}

void AreaPicker::pick(DisplayId display, DisplayManager& manager, Completion completion) {
    std::optional<QRect> frame;
    QImage backdrop;
    // An unknown display leaves the frame missing, and the call at the end then completes with
    // nothing.
    if (auto info = manager.display(display)) {
        const auto& apis = manager.features();
        frame = ScreenMap(manager).logical(info->bounds);
        // A window that cannot be seen through would black the display out: the picker
        // shows the display as it is now instead, through the pictures' own capture.
        const auto& compositing = apis ? apis->backend().compositing : nullptr;
        const auto& capture = apis ? apis->backend().capture : nullptr;
        if (capture && !(compositing && compositing->translucentWindows())) backdrop = stillOf(*capture, display);
    }
    pick(frame, std::move(completion), std::move(backdrop));
}

void AreaPicker::finish(std::optional<QRectF> rect) {
    if (current() != this) return; // replaced or already over
    // Held in a local so that this object lives until the return, while the slot is already empty
    // when the completion runs and may open another picker.
    std::unique_ptr<AreaPicker> self = std::move(currentSlot());
    view_->releaseKeyboard();
    view_->hide();
    Completion completion = std::move(completion_);
    const QSizeF size = view_->size();
    if (!completion) return;
    if (!rect) completion(std::nullopt);
    else completion(unitRect(*rect, size));
}

} // namespace vistrel
