/*
 * Ties the Escape key to a window's close() through a shortcut.
 */
#include "ui/common/close_on_escape.hpp"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace vistrel {

void closeOnEscape(QWidget* window) {
    // The window owns the shortcut.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

} // namespace vistrel
