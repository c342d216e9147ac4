#include "ui/common/paint_timing.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/common/log.hpp"

namespace vistrel {
namespace {

// Watches every widget's paint for the one window, once: the window's own paint event may
// not come when only a part of it (a new page) is drawn again.
class NextFrame final : public QObject {
public:
    NextFrame(QWidget* window, QString what, QString after, QElapsedTimer since)
        : QObject(window), window_(window), what_(std::move(what)), after_(std::move(after)), since_(since) {
        qApp->installEventFilter(this);
        // A frame that never comes (the window hidden at once) leaves nothing behind.
        QTimer::singleShot(kGiveUpMs, this, [this] { deleteLater(); });
    }
    ~NextFrame() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            qApp->removeEventFilter(this);
            // The rest of the window is drawn and flushed in the same turn: the next turn
            // starts after the frame went to the display server.
            QTimer::singleShot(0, this, [this] {
                log::debug("%s drawn %lld ms after %s", what_.toStdString(), static_cast<long long>(since_.elapsed()),
                           after_.toStdString());
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kGiveUpMs = 5000;
    QPointer<QWidget> window_;
    QString what_;
    QString after_;
    QElapsedTimer since_;
    bool seen_ = false;
};

} // namespace

void logNextFrame(QWidget* window, QString what, QString after, QElapsedTimer since) {
    if (!window || !since.isValid()) return;
    new NextFrame(window->window(), std::move(what), std::move(after), since);
}

} // namespace vistrel
