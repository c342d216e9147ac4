#include "services/hotkeys/hot_key_actions.hpp"

#include <QStringList>

#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/app_locale.hpp"

namespace vistrel {

QStringList HotKeyActions::hotKeyNames() const {
    QStringList names{HotKeyManager::kTogglePanel};
    if (!sections) return names;
    for (const Section& section : sections())
        for (const Action& action : section.actions) names << action.key;
    return names;
}

QString HotKeyActions::titleOf(const QString& key) const {
    if (keyTitle) return keyTitle(key);
    if (key == HotKeyManager::kTogglePanel) return AppLocale::localized("Open the menu bar panel");
    if (sections) {
        for (const Section& section : sections())
            for (const Action& action : section.actions)
                if (action.key == key) return action.title;
    }
    return key;
}

} // namespace vistrel
