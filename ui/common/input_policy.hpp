#pragma once
// How the program's controls take the mouse wheel and the keyboard, in every window at
// once (installed on the application, not per page):
// - sliders, pickers and spin boxes take the wheel only while they have keyboard focus
//   (given by a click or Tab); otherwise the wheel goes on to what scrolls around them,
//   so scrolling a page never changes a setting on the way;
// - a click on a slider's groove moves a tenth of its range (a page step), or jumps to
//   the click where the style says so;
// - a focused control shows a ring in the focus colour (3:1 against what is around it):
//   sliders, pickers, spin boxes and text fields whenever they have focus; buttons,
//   switches, links, selectable texts and a page without controls when the keyboard
//   brought focus there (the style's own marks are faint, or absent in the dark theme);
// - Tab and Shift+Tab go through a window's controls in the order they stand on screen,
//   top to bottom and left to right, however often a page rebuilt its rows. A control
//   with parts of its own declares `Q_INVOKABLE bool tabWithin(bool forward)`: Tab asks it
//   first, and moves on only when it answers false (it was at its last part).
// Main thread only.

#include <QList>
#include <QObject>

class QApplication;
class QWidget;

namespace vistrel {

class InputPolicy : public QObject {
    Q_OBJECT
public:
    // Installs the one policy on the application (again: nothing more happens).
    static void install(QApplication& app);

    // The controls of `window` that Tab reaches, in the order Tab takes them.
    static QList<QWidget*> tabOrder(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace vistrel
