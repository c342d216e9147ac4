#pragma once
// The Shortcuts page's sections: "Menu Bar Panel" with the panel's row and a note, then one
// section per group of display actions with a recorder row for each action. Without a
// hot-key manager the page is empty.

#include <QWidget>

#include <vector>

#include "services/hotkeys/hot_key_actions.hpp"

class QLabel;
class QVBoxLayout;

namespace vistrel {

class HotKeyManager;
class HotKeyRecorderRow;

class DisplayShortcutsSections : public QWidget {
    Q_OBJECT
public:
    // `actions` null: only the panel's row.
    DisplayShortcutsSections(HotKeyManager* manager, const HotKeyActions* actions, QWidget* parent = nullptr);

    const std::vector<HotKeyRecorderRow*>& rows() const { return rows_; }
    HotKeyRecorderRow* row(const QString& key) const;
    // The note under the panel's row: that no shortcut has keys yet (only while none has),
    // and that they act on the display under the pointer.
    QLabel* note() const { return note_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void retellNote();

    HotKeyManager* manager_;
    const HotKeyActions* actions_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<HotKeyRecorderRow*> rows_;
    QLabel* note_ = nullptr;
};

} // namespace vistrel
