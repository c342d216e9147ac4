#pragma once
// The Shortcuts page's sections: "Menu Bar Panel" with the panel's row and a note, then one
// section per group of display actions with a recorder row for each action. Without a
// hot-key manager the page is empty.

#include <QWidget>

#include <vector>

#include "services/hotkeys/hot_key_actions.hpp"

class QVBoxLayout;

namespace vistrel {

class HotKeyManager;
class HotKeyRecorderRow;

class DisplayShortcutsSections : public QWidget {
    Q_OBJECT
public:
    DisplayShortcutsSections(HotKeyManager* manager, HotKeyActions actions, QWidget* parent = nullptr);

    const std::vector<HotKeyRecorderRow*>& rows() const { return rows_; }
    HotKeyRecorderRow* row(const QString& key) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    HotKeyManager* manager_;
    HotKeyActions actions_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<HotKeyRecorderRow*> rows_;
};

} // namespace vistrel
