#pragma once
// The program's global hot keys: the manager started with every managed key (the panel's,
// then each display action's), and each press routed: the panel's key to the status item,
// every other to the display actions, performed on the display under the pointer. The
// Shortcuts page edits the same manager over the same actions.

#include <QString>

namespace vistrel {

class HotKeyActions;
class HotKeyManager;
class StatusBarController;

class GlobalHotKeys {
public:
    // All outlive this. `manager` null: no global hot keys; `actions` null: only the
    // panel's key.
    GlobalHotKeys(HotKeyManager* manager, HotKeyActions* actions, StatusBarController& statusBar);
    GlobalHotKeys(const GlobalHotKeys&) = delete;
    GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

    // Starts the manager, whose presses come to handlePress. Once. The launch starts the
    // keys before the display services (the bootstrap may register the panic key).
    void start();
    // A global hot key was pressed: "togglePanel" or the name of a display action; any
    // other name is ignored.
    void handlePress(const QString& key);

    HotKeyManager* manager() const { return manager_; }
    HotKeyActions* actions() const { return actions_; }

private:
    HotKeyManager* manager_;
    HotKeyActions* actions_;
    StatusBarController& statusBar_;
};

} // namespace vistrel
