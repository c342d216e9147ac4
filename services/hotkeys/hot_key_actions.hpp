#pragma once
// What the hot keys act on, as the status item and the Shortcuts page see it: the display
// actions in their sections (keys and titles in the language chosen now) and performing one
// on the display under the pointer. The composition root fills it from the display actions.

#include <QString>

#include <functional>
#include <vector>

namespace vistrel {

struct HotKeyActions {
    struct Action {
        QString key;   // the action's name, as stored in "hotkey.<key>.…"
        QString title; // localized
    };
    struct Section {
        QString title; // localized
        std::vector<Action> actions;
    };

    // Every action, section by section, in their order.
    std::function<std::vector<Section>()> sections;
    // Performs the action named `key` on the display under the pointer.
    std::function<void(const QString& key)> perform;
    // The title of any hot-key key (the panel's, "panic", an action's); empty: the panel's
    // and the actions' titles from `sections`.
    std::function<QString(const QString& key)> keyTitle;

    // The managed keys: "togglePanel", then every action's name in order.
    QStringList hotKeyNames() const;
    // The title of `key`'s owner for a warning: the panel's row, an action, or the key.
    QString titleOf(const QString& key) const;
};

} // namespace vistrel
