#pragma once
// Redraws the rows of a section in place. The section's rows are described again by its
// build function, into a fresh hidden container; when they have the same shape as the rows
// on screen (the same widgets, by kind and name, in the same layout places), the rows on
// screen take the new texts, values, items and states and the fresh ones are dropped, so
// nothing moves, the page keeps its scroll position and the focused control stays. Only a
// change of shape (a row coming or going) puts the new rows in place of the old, and then
// keyboard focus goes to the new widget of the same name, before the old ones go.
//
// Rows that stay keep their signal connections from when they were made: a build function
// must not capture in a connection a value that may change between redraws without
// changing the widget's name (keep such values in a dynamic property, which is carried
// over, and read it when the signal comes). Main thread only.

#include <functional>
#include <utility>

#include <QList>
#include <QObject>
#include <QVariant>

class QComboBox;
class QWidget;

namespace vistrel {

// A container for rows: a form (labels and fields) or a column. A container given a line
// (its box layout set left to right) is made again as a line.
QWidget* makeRowsContainer(QWidget* parent, bool form);

// Gives `picker` these items (text and data) when it does not have them already, without
// signals; the current index is the caller's. A picker that keeps its items keeps an open
// list open.
void setPickerItems(QComboBox* picker, const QList<std::pair<QString, QVariant>>& items);

// Builds the rows of `container` again with `build`, which fills the container it is
// given. `container` may be replaced by a new one (same parent, place and layout kind).
void redrawRows(QWidget*& container, const std::function<void(QWidget* into)>& build);

// Runs a view's redraw only while the view is on screen: a request while it is hidden (a
// page in a closed window, the panel while it is away) only marks it stale, and the redraw
// runs once when the view is next shown. Lives as long as the view.
class RedrawWhenShown : public QObject {
public:
    RedrawWhenShown(QWidget* view, std::function<void()> redraw);
    // Redraws now when the view is visible, else when it is next shown.
    void request();
    // A redraw one turn later: however many changes the services report in this turn, one
    // redraw follows them. A hidden view is only marked stale.
    void schedule();
    // Asked by the redraw first: a slider the user holds, or a list or menu the user has
    // open, would close under it. Then the redraw is tried again a moment later and this
    // answers true; else no redraw is waiting any more.
    bool putOffForTheUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* view_;
    std::function<void()> redraw_;
    bool stale_ = false;
    // A redraw is queued or put off: further requests join it.
    bool pending_ = false;
};

} // namespace vistrel
