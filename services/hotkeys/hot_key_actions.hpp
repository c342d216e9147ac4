#pragma once
// What the hot keys act on, as the status item and the Shortcuts page see it: the display
// actions in their sections (keys and titles in the language chosen now) and performing one
// on the display under the pointer. The display actions (DisplayActionRunner) implement it.

#include <QString>
#include <QStringList>

#include <vector>

namespace vistrel {

class HotKeyActions {
public:
    struct Action {
        QString key;   // the action's name, as stored in "hotkey.<key>.…"
        QString title; // localized
    };
    struct Section {
        QString title; // localized
        std::vector<Action> actions;
    };

    virtual ~HotKeyActions() = default;

    // Every action, section by section, in their order.
    virtual std::vector<Section> sections() const = 0;
    // Performs the action named `key` on the display under the pointer; nothing for a key
    // that names no action.
    virtual void perform(const QString& key) = 0;
    // The title of any hot-key key (the panel's, "panic", an action's); the key itself when
    // it names none of them.
    virtual QString titleOf(const QString& key) const = 0;
};

// The managed keys: "togglePanel", then every action's name in order (none without actions).
QStringList hotKeyNames(const HotKeyActions* actions);
// The title of `key`'s owner for a warning: the panel's row, an action, or the key.
QString hotKeyTitle(const HotKeyActions* actions, const QString& key);

} // namespace vistrel
