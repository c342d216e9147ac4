/*
 * Shows one picture in a window of its own, floating or across a display, drawn by a GL child
 * surface where that is available and by QPainter otherwise. Frames come in through showFrame,
 * which marks the surface for an upload or wraps the pixels as a QImage. The configuration comes
 * in through place or apply, and layoutPicture derives from it the pictureFrame_ that both ways of
 * drawing build on. If GL fails to initialize, the surface is dropped and later frames take the
 * QPainter way. Callbacks report closing, resizing and visibility to the outside, and close()
 * clears them first.
 */
#include "ui/pictures/picture_window_widget.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "core/common/log.hpp"
#include "core/pictures/stream_geometry.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/pictures/gl_picture_filter.hpp"

namespace vistrel {

namespace {

bool isFloating(const StreamConfig& c) { return std::holds_alternative<StreamConfig::FloatingWindow>(c.target); }

// The end of a live resize: the desktop does not announce it, so a pause this long in the
// resize events counts as the end.
constexpr int kResizeSettleMs = 300;

// How long the hint on a picture across a display stays.
constexpr int kHintMs = 4000;

} // namespace

// Fills the window, lets the mouse through to it, uploads each new frame once and draws
// the filters and the picture with GL.
class PictureWindowWidget::GlSurface final : public QOpenGLWidget {
public:
    explicit GlSurface(PictureWindowWidget* owner) : QOpenGLWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    ~GlSurface() override {
        // The base class destroys the context after this body has run, and its signal would then
        // reach a half-destroyed surface, so the connection goes first.
        disconnect(contextGone_);
        releaseGl();
    }

    // Only notes the chain: the filter needs its context current, which paintGL can count on, so
    // the GL work waits for the next paint.
    void setChain(const FilterChain& chain) {
        chain_ = chain;
        chainChanged_ = true;
        update();
    }
    void frameChanged() {
        frameChanged_ = true;
        update();
    }

protected:
    void initializeGL() override {
        // The context goes when the window is made anew (e.g. click-through switched):
        // its objects go with it and are made again on the next initializeGL.
        disconnect(contextGone_);
        // A direct connection runs releaseGl inside the signal, while the context still exists and
        // can be made current to free its objects.
        contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGl(); }, Qt::DirectConnection);
        if (!filter_.initialize()) {
            filter_.release();
            owner_->glFailed(filter_.error());
            return;
        }
        ready_ = true;
        // A new context has no tables and no textures, so the kept chain and the kept frame are
        // both sent again even if neither has changed.
        chainChanged_ = frameChanged_ = true;
    }

    void paintGL() override {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        if (!ready_) return;
        if (chainChanged_) {
            filter_.setChain(chain_);
            chainChanged_ = false;
            stale_ = true;
        }
        // The flag stays set while there is no frame yet, so the first one to arrive is uploaded.
        if (frameChanged_ && owner_->frame_) {
            filter_.upload(*owner_->frame_);
            frameChanged_ = false;
            stale_ = true;
        }
        if (!filter_.result()) return;
        // The passes run only after a new chain or a new frame. A resize or a changed crop, flip
        // or rotation just presents the finished texture again.
        if (stale_) {
            filter_.render();
            stale_ = false;
        }
        const qreal dpr = devicePixelRatioF();
        const QSizeF viewport(width() * dpr, height() * dpr);
        f->glViewport(0, 0, static_cast<GLsizei>(viewport.width()), static_cast<GLsizei>(viewport.height()));
        // The picture's transform is in logical pixels and the viewport in device pixels. The left
        // factor of a QTransform product acts first, so the device scale comes last: at a ratio of
        // 2, a centre at (100, 50) lands at (200, 100).
        filter_.present(filter_.result(), viewport, owner_->cropRect(), owner_->pictureTransform() * QTransform::fromScale(dpr, dpr));
    }

private:
    void releaseGl() {
        // ready_ is true only between a successful initializeGL and this release, so the
        // destructor and the context's signal can both come here and the objects are freed once.
        if (!ready_) return;
        ready_ = false;
        makeCurrent();
        filter_.release();
        doneCurrent();
    }

    PictureWindowWidget* owner_;
    QMetaObject::Connection contextGone_;
    GlPictureFilter filter_;
    FilterChain chain_;
    // ready_: filter_ holds objects of the present context. The two changed flags mark work
    // waiting for paintGL, and stale_ says that the filtered texture no longer matches the chain
    // or the frame.
    bool ready_ = false, chainChanged_ = true, frameChanged_ = true, stale_ = true;
};

PictureWindowWidget::PictureWindowWidget(const StreamConfig& config, std::optional<bool> gpuOffered, QWidget* parent)
    : QWidget(parent), config_(config), resizeEnd_(new QTimer(this)) {
    // Floating: a utility window with a title and a close button only. Across a display: no
    // window manager at all (so no decoration), and the keyboard once the user clicks it.
    Qt::WindowFlags flags = Qt::WindowStaysOnTopHint;
    if (isFloating(config))
        flags |= Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint;
    else flags |= Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // paintEvent fills the whole window itself, so Qt need not clear it first; a paint that left
    // parts out would show old pixels there.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(isFloating(config) ? Qt::NoFocus : Qt::ClickFocus);
    setWindowTitle(QString::fromStdString(config.name));
    setMinimumSize(60, 34);
    resize(480, 270);
    // hint_ and hintTimer_ are made only for a picture across a display. Other methods test hint_
    // to tell the two kinds of window apart.
    if (!isFloating(config)) {
        setProperty(ScreenFollower::kFollowsItsDisplay, true); // the session places it on its display
        hint_ = new QLabel(this);
        hint_->setObjectName(QStringLiteral("stopHint"));
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint_->setAlignment(Qt::AlignCenter);
        hint_->setWordWrap(true);
        hint_->setStyleSheet(QStringLiteral("QLabel { background: rgba(20, 20, 20, 215); color: white; border-radius: 10px; "
                                            "padding: 12px 18px; font-size: 15px; }"));
        hint_->hide();
        hintTimer_ = new QTimer(this);
        hintTimer_->setSingleShot(true);
        hintTimer_->setInterval(kHintMs);
        connect(hintTimer_, &QTimer::timeout, hint_, &QWidget::hide);
        setMouseTracking(true);
        setTexts();
    }
    if (GlPictureFilter::available(gpuOffered)) {
        gl_ = new GlSurface(this);
        gl_->setGeometry(rect());
        log::info(log::Area::capture, "picture \"%s\": filters drawn with GL in its window", config.name);
    } else {
        log::info(log::Area::capture, "picture \"%s\": filters drawn on the CPU (%s)", config.name, GlPictureFilter::unavailableReason(gpuOffered));
    }
    resizeEnd_->setSingleShot(true);
    resizeEnd_->setInterval(kResizeSettleMs);
    connect(resizeEnd_, &QTimer::timeout, this, [this] {
        if (onResizeEnded) onResizeEnded();
    });
}

PictureWindowWidget::~PictureWindowWidget() = default;

// Called from the surface's own initializeGL, so the surface is still on the call stack and must
// be deleted later, not here. With gl_ null, showFrame fills image_ from the next frame on, and
// onFiltersMoved tells the outside that filters are no longer applied in this window.
void PictureWindowWidget::glFailed(const std::string& why) {
    log::error(log::Area::capture, "picture \"%s\": GL filters failed (%s), drawn on the CPU from now on", config_.name, why);
    gl_->hide();
    gl_->deleteLater();
    gl_ = nullptr;
    update();
    if (onFiltersMoved) onFiltersMoved();
}

// Without a surface the chain is not kept and paintEvent applies no filters: frames given to
// showFrame must then be filtered already.
void PictureWindowWidget::setFilters(const FilterChain& chain) {
    if (gl_) gl_->setChain(chain);
}

// Maps the unit square around the origin to logical window pixels. A point meets the calls in
// reverse order: size, flip, rotation, then the move to the centre. With a frame of 100×200
// centred on (150, 150) and a rotation of 90, the size is 200×100, and the corner (½, ½) goes to
// (100, 50), turns to (−50, 100) and ends at (100, 250), the frame's lower left.
QTransform PictureWindowWidget::pictureTransform() const {
    const Size bounds = pictureSize();
    QTransform t;
    t.translate(pictureFrame_.center().x(), pictureFrame_.center().y());
    t.rotate(config_.rotation); // clockwise on screen: y grows downward here
    t.scale(config_.flipHorizontal ? -1 : 1, config_.flipVertical ? -1 : 1);
    t.scale(bounds.width, bounds.height);
    return t;
}

QRectF PictureWindowWidget::cropRect() const {
    const UnitRect& c = config_.crop;
    return {c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0};
}

ScreenMap PictureWindowWidget::screens() {
    return ScreenMap([] {
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QPoint origin = primary ? primary->geometry().topLeft() : QPoint();
        return Point{static_cast<double>(origin.x()), static_cast<double>(origin.y())};
    });
}

void PictureWindowWidget::setClickThrough(bool through) {
    // apply() comes here with each configuration; without this return, an unchanged setting would
    // hide the window and show it again each time.
    if (through == clickThrough_) return;
    clickThrough_ = through;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowTransparentForInput, through);
    if (wasVisible) show(); // changing flags hides a window
}

void PictureWindowWidget::apply(const StreamConfig& config, Size sourcePixels) {
    config_ = config;
    sourcePixels_ = sourcePixels;
    setWindowTitle(QString::fromStdString(config.name));
    // A picture across a display never lets clicks through, as it needs the mouse for its menu and
    // to be given the keyboard for Escape.
    setClickThrough(config.clickThrough && isFloating(config));
    layoutPicture();
}

// Must run after any change of the configuration, the source size or the window size, since
// drawing reads only the stored result. A floating window uses fit whatever scaling is configured.
void PictureWindowWidget::layoutPicture() {
    const double aspect = StreamGeometry::aspect(sourcePixels_, config_.crop, config_.rotation);
    const Rect f = StreamGeometry::frame(aspect, {static_cast<double>(width()), static_cast<double>(height())},
                                         isFloating(config_) ? StreamConfig::Scaling::fit : config_.scaling);
    pictureFrame_ = QRectF(f.x, f.y, f.width, f.height);
    update();
    if (gl_) gl_->update();
}

// A window across a display is placed anew on each call. A floating one gets its position only the
// first time or when it comes from another kind of target, so later calls leave it where the user
// moved it. Decisions here read the config passed in, because config_ is the old one until apply()
// at the end.
void PictureWindowWidget::place(const StreamConfig& config, Size sourcePixels, const std::optional<DisplayInfo>& targetDisplay) {
    const double aspect = StreamGeometry::aspect(sourcePixels, config.crop, config.rotation);
    if (!isFloating(config)) {
        if (!targetDisplay) return; // not connected: the window keeps its frame
        screens().place(*this, targetDisplay->bounds);
    } else if (!placedForTarget_ || !std::holds_alternative<StreamConfig::FloatingWindow>(*placedForTarget_)) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect v = primary ? primary->availableGeometry() : QRect();
        const Rect visible{static_cast<double>(v.x()), static_cast<double>(v.y()), static_cast<double>(v.width()),
                           static_cast<double>(v.height())};
        // A picture shown before in the same corner stays in sight: the new one steps aside.
        std::vector<Rect> others;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            const auto* other = qobject_cast<const PictureWindowWidget*>(top);
            // Only visible floating pictures count as obstacles; this window and those across a
            // display do not push the new one aside.
            if (!other || other == this || !other->isVisible() || !isFloating(other->config_)) continue;
            const QRect g = other->geometry();
            others.push_back({static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
                              static_cast<double>(g.height())});
        }
        const Rect f = StreamGeometry::cascadeFrame(StreamGeometry::floatingFrame(visible, aspect), others, visible);
        setGeometry(QRect(static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.width), static_cast<int>(f.height)));
    }
    placedForTarget_ = config.target;
    apply(config, sourcePixels);
}

void PictureWindowWidget::orderFront() {
    if (closing_) return;
    show();
    raise();
}

// Closing by the program, without telling the callbacks. They are cleared before hide(), whose
// hideEvent would otherwise call onVisibilityChanged, and closing_ makes closeEvent stop early and
// orderFront do nothing.
void PictureWindowWidget::close() {
    closing_ = true;
    onClose = nullptr;
    onVisibilityChanged = nullptr;
    onResized = nullptr;
    onResizeEnded = nullptr;
    onFiltersMoved = nullptr;
    resizeEnd_->stop();
    hide();
    QWidget::close(); // the session that owns this window deletes it
}

void PictureWindowWidget::showFrame(std::shared_ptr<const Image> frame) {
    // A missing or empty frame is ignored and the last picture stays.
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    frame_ = std::move(frame);
    if (gl_) {
        gl_->frameChanged();
        return;
    }
    // The QImage uses the frame's pixels without copying them, so frame_ must hold the frame as
    // long as image_ is in use. A row takes four bytes a pixel, 7680 for a width of 1920, and the
    // format ignores alpha.
    image_ = QImage(reinterpret_cast<const uchar*>(frame_->pixels.data()), frame_->width, frame_->height,
                    frame_->width * 4, QImage::Format_RGB32);
    update();
}

bool PictureWindowWidget::isShowing() const { return isVisible() && !isMinimized(); }

// The picture's size before rotation: a quarter turn swaps the sides, so a frame of 100×200 on
// screen holds a picture drawn as 200×100 and then turned.
Size PictureWindowWidget::pictureSize() const {
    const Size s{pictureFrame_.width(), pictureFrame_.height()};
    return StreamGeometry::isHalfTurnMultiple(config_.rotation) ? s : Size{s.height, s.width};
}

double PictureWindowWidget::scale() const { return devicePixelRatioF(); }

namespace {

// A desktop rectangle in program coordinates.
Rect programRect(const QRect& g) { return PictureWindowWidget::screens().globalFromLogical(g); }

} // namespace

Rect PictureWindowWidget::frame() const { return programRect(geometry()); }

// Includes the title bar and borders of the window manager, which geometry() leaves out.
Rect PictureWindowWidget::outerFrame() const { return programRect(frameGeometry()); }

void PictureWindowWidget::paintEvent(QPaintEvent*) {
    if (gl_) return; // the GL surface covers the window
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Size bounds = pictureSize();
    // The same steps as pictureTransform(), except that the size goes into the target rectangle
    // instead of a last scale. A change to one must be made in the other, or the two ways of
    // drawing will differ.
    p.translate(pictureFrame_.center());
    p.rotate(config_.rotation); // clockwise on screen: y grows downward here
    p.scale(config_.flipHorizontal ? -1 : 1, config_.flipVertical ? -1 : 1);
    const UnitRect& c = config_.crop;
    // The crop in pixels of the image: 0.25 to 0.75 across a width of 1920 starts at 480 and is
    // 960 wide.
    const QRectF source(c.x0 * image_.width(), c.y0 * image_.height(), (c.x1 - c.x0) * image_.width(),
                        (c.y1 - c.y0) * image_.height());
    p.drawImage(QRectF(-bounds.width / 2, -bounds.height / 2, bounds.width, bounds.height), image_, source);
}

void PictureWindowWidget::setTexts() {
    if (!hint_) return;
    hint_->setText(AppLocale::localized("Press Escape to stop this picture. The Vistrel menu and the display's block in "
                                        "the panel can stop it too."));
}

void PictureWindowWidget::showHint() {
    if (!hint_ || closing_) return;
    // The window's width less 40, kept within 120 and 560: a width of 1920 gives 560, 400 gives
    // 360 and 100 gives 120. The width must be fixed before adjustSize(), which then finds the
    // height of the wrapped text.
    const int width = std::min(560, std::max(120, this->width() - 40));
    hint_->setFixedWidth(width);
    hint_->adjustSize();
    hint_->move((this->width() - hint_->width()) / 2, std::max(0, this->height() / 10));
    hint_->show();
    // The GL surface is made after the hint and would otherwise lie above it.
    hint_->raise();
    hintTimer_->start();
}

void PictureWindowWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && hint_) {
        // Named with its class because this class's own close() would clear onClose; the base's
        // goes through closeEvent, which calls it.
        QWidget::close(); // as the user closing it: the picture stops
        return;
    }
    QWidget::keyPressEvent(event);
}

void PictureWindowWidget::mousePressEvent(QMouseEvent* event) {
    if (!hint_) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Without a window manager nobody else hands it the keyboard.
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    showHint();
    // Any button takes the keyboard and shows the hint; only the right one also opens the menu.
    if (event->button() != Qt::RightButton) return;
    QMenu menu(this);
    QAction* stop = menu.addAction(AppLocale::localized("Stop Picture"));
    stop->setObjectName(QStringLiteral("stopPicture"));
    QPointer<PictureWindowWidget> self(this);
    if (menu.exec(event->globalPosition().toPoint()) == stop && self) self->QWidget::close();
}

void PictureWindowWidget::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    showHint();
}

void PictureWindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (gl_) gl_->setGeometry(rect());
    if (hint_ && hint_->isVisible()) showHint();
    // Laid out before onResized is called, so a callback that asks for pictureSize() gets the new
    // size.
    layoutPicture();
    if (onResized) onResized();
    // Each resize starts the pause again: events at 0, 100 and 200 ms lead to one onResizeEnded at
    // about 500 ms. Resizes of a hidden window do not start it.
    if (isVisible()) resizeEnd_->start();
}

void PictureWindowWidget::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closing_) return;
    // The user closed the floating window.
    closing_ = true;
    // Copied and cleared before the call, because the callback may call close(), which resets
    // onClose and would destroy the function while it runs.
    auto callback = onClose;
    onClose = nullptr;
    if (callback) callback();
}

void PictureWindowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showHint();
    if (onVisibilityChanged) onVisibilityChanged();
}

void PictureWindowWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onVisibilityChanged) onVisibilityChanged();
}

void PictureWindowWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) setTexts();
    // Minimizing changes what isShowing() answers but need not bring a hide event, so it is
    // reported from here.
    if (event->type() == QEvent::WindowStateChange && onVisibilityChanged) onVisibilityChanged();
}

} // namespace vistrel
