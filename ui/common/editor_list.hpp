#pragma once
// Pages that show one editor per stored record keep the editors in step with the records
// in one of two ways.
//
// syncEditors (pictures, virtual screens): editors of records that are gone go, new
// records get an editor, and the order follows the records. An editor that stays is the
// same widget, so whatever is being typed into it is kept.
//
// RebuiltEditors (display groups, display event rules): editors whose controls depend on
// the connected displays are all built again when records come or go or the displays
// change, and otherwise updated in place, so typing keeps the focus in its field.

#include <QApplication>
#include <QBoxLayout>
#include <QMetaObject>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/section_style.hpp"

class QFrame;
class QMenu;
class QToolButton;

namespace vistrel {

// Redraws come one turn later, so a control is never rebuilt under its own signal.
template <typename Widget>
void refreshLater(Widget* widget) {
    QMetaObject::invokeMethod(widget, &Widget::refresh, Qt::QueuedConnection);
}

// `idOf(record)` is the record's key in `editors`; `make(record)` builds a new editor.
// Every editor is refreshed afterwards.
template <typename Id, typename Editor, typename Records, typename IdOf, typename Make>
void syncEditors(std::map<Id, Editor*>& editors, QBoxLayout* layout, const Records& records, IdOf idOf, Make make) {
    for (auto it = editors.begin(); it != editors.end();) {
        bool kept = false;
        for (const auto& record : records)
            if (idOf(record) == it->first) kept = true;
        if (kept) {
            ++it;
            continue;
        }
        layout->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        it = editors.erase(it);
    }
    std::size_t index = 0;
    for (const auto& record : records) {
        Editor*& editor = editors[idOf(record)];
        if (!editor) editor = make(record);
        if (layout->indexOf(editor) != static_cast<int>(index)) {
            layout->removeWidget(editor);
            layout->insertWidget(static_cast<int>(index), editor);
        }
        editor->refresh();
        ++index;
    }
}

// The editors in the layout, top to bottom.
template <typename Editor>
std::vector<Editor*> editorsIn(const QLayout* layout) {
    std::vector<Editor*> list;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* editor = qobject_cast<Editor*>(layout->itemAt(i)->widget())) list.push_back(editor);
    return list;
}

// The "New …" button of a page that adds a record by a menu: it opens `menu` at once, and the
// page fills the menu as it opens.
QToolButton* newRecordButton(QWidget* parent, QMenu*& menu);

// The column the editors stand in, below the page's own section in `page`.
QVBoxLayout* addEditorColumn(QBoxLayout* page);

// The framed panel an editor block draws its rows in, filling `block`.
QFrame* framedBlock(QWidget* block);

// The small "Remove" button at the end of an editor block's first row.
QToolButton* blockRemoveButton(QWidget* parent);

// A column of editors, one per record, each `Editor` made by `make(record, host)` and
// updated by `editor->refresh(record)`. What decides a rebuild is the `shape` a section
// hands over with the records (the record ids in order and whatever the editors show of
// the displays).
template <typename Record, typename Editor>
class RebuiltEditors {
public:
    using Make = std::function<Editor*(const Record&, QWidget* host)>;

    explicit RebuiltEditors(Make make) : make_(std::move(make)) {}

    // A new empty column in `into`, hidden while it has no editors; the next `show` builds
    // the editors. Called again after the section emptied its own layout.
    void place(QBoxLayout* into, QWidget* parent, int spacing) {
        auto* host = new QWidget(parent);
        layout_ = new QVBoxLayout(host);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(spacing);
        into->addWidget(host);
        editors_.clear();
        shape_.reset();
    }

    // Rebuilds when `shape` is not the one the editors were built for, else refreshes each
    // editor. An editor that goes may have held the focus: it moves to `focusAfterRebuild`.
    void show(const std::vector<Record>& records, std::vector<std::string> shape, QWidget* focusAfterRebuild) {
        if (shape != shape_) {
            const bool hadFocus = layout_->parentWidget()->isAncestorOf(QApplication::focusWidget());
            rebuild(records);
            shape_ = std::move(shape);
            if (hadFocus && focusAfterRebuild) focusAfterRebuild->setFocus();
            return;
        }
        for (std::size_t i = 0; i < editors_.size() && i < records.size(); ++i) editors_[i]->refresh(records[i]);
    }

    const std::vector<Editor*>& editors() const { return editors_; }

private:
    void rebuild(const std::vector<Record>& records) {
        clearLayout(layout_);
        editors_.clear();
        auto* host = layout_->parentWidget();
        for (const Record& record : records) {
            Editor* editor = make_(record, host);
            layout_->addWidget(editor);
            editor->show(); // at once, not a turn later as the layout would
            editors_.push_back(editor);
        }
        host->setVisible(!editors_.empty());
    }

    Make make_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<Editor*> editors_;
    std::optional<std::vector<std::string>> shape_;
};

} // namespace vistrel
