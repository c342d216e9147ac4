#pragma once
// Pages that show one editor per stored record (pictures, virtual screens) keep the
// editors in step with the records the same way: editors of records that are gone go,
// new records get an editor, and the order follows the records. An editor that stays
// is the same widget, so whatever is being typed into it is kept.

#include <QBoxLayout>
#include <QMetaObject>

#include <cstddef>
#include <map>
#include <vector>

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

} // namespace vistrel
