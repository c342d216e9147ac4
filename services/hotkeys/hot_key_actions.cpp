/*
 * Lists the managed hot-key names and finds a title for one, answering for the panel's key even
 * when no display actions are given.
 */
#include "services/hotkeys/hot_key_actions.hpp"

#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/app_locale.hpp"

namespace vistrel {

QStringList hotKeyNames(const HotKeyActions* actions) {
    QStringList names{HotKeyManager::kTogglePanel};
    if (!actions) return names;
    for (const HotKeyActions::Section& section : actions->sections())
        for (const HotKeyActions::Action& action : section.actions) names << action.key;
    return names;
}

QString hotKeyTitle(const HotKeyActions* actions, const QString& key) {
    if (actions) return actions->titleOf(key);
    // Without actions only the panel's key has a title; "panic" comes back as "panic".
    if (key == HotKeyManager::kTogglePanel) return AppLocale::localized("Open the menu bar panel");
    return key;
}

} // namespace vistrel
