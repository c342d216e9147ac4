#pragma once
// The global hot keys of the display actions and of the menu-bar panel: one combination
// per managed key, loaded from and saved to the preferences, registered with the
// global-keys layer, and the combinations the machine would not register (`failed`:
// another program holds them). A press of a registered combination calls the press
// handler with its key on a later turn of the event loop, never inside the layer's
// callback.
//
// Each key gets an identifier (1, 2, 3 …) the first time it is registered and keeps it for
// the manager's lifetime; 900 belongs to the safety service's panic combination, which
// registers and answers it itself, so a press this manager did not register (900
// included) is ignored here. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "os/keys/global_keys.hpp"
#include "services/hotkeys/hot_key.hpp"

namespace vistrel {

class Preferences;

class HotKeyManager : public QObject {
    Q_OBJECT
public:
    using PressHandler = std::function<void(const QString& key)>;
    using Map = std::map<QString, HotKey>;

    // The key of the menu-bar panel's combination; the others are display action names.
    static inline const QString kTogglePanel = QStringLiteral("togglePanel");
    static inline const QString kPanicOwner = QStringLiteral("panic");

    // `keys` null: a machine without global keys (every registration fails).
    HotKeyManager(Preferences& defaults, std::shared_ptr<os::GlobalKeys> keys, QObject* parent = nullptr);
    ~HotKeyManager() override;

    // Who hears presses: the status item's callback.
    void setPressHandler(PressHandler handler) { onPress_ = std::move(handler); }

    // Takes the managed keys, loads their combinations and registers them. Called once, by
    // the status item as it starts.
    void start(const QStringList& keys);
    bool isStarted() const { return started_; }
    const QStringList& keys() const { return keys_; }

    std::optional<HotKey> hotKey(const QString& key) const;
    // Saves the combination of `key` (nothing removes it); for a managed key also takes it
    // into hotKeys() and registers it.
    void update(const QString& key, const std::optional<HotKey>& hotKey);
    // "panic" for the panic combination, else the key that has `hotKey`, else nothing.
    std::optional<QString> owner(const HotKey& hotKey) const;

    const Map& hotKeys() const { return hotKeys_; }
    const Map& failed() const { return failed_; }
    // The combination of `key` is registered but no keyboard key types its key yet (the
    // keyboard map lacks the symbol): it works as soon as one does.
    bool waitsForKey(const QString& key) const;
    // The identifier a key registers under; nothing before its first registration.
    std::optional<os::HotKeyId> identifier(const QString& key) const;

    // While a row of the Shortcuts page records, no hot key of the program (the panic key
    // included) takes its keys: they reach the recorder. Each row holds the returned handle
    // while it records; when the last one is let go the hot keys are held again.
    std::shared_ptr<void> holdForRecording();
    bool isRecording() const { return recordingHolds_ > 0; }

    // A press reported by the global-keys layer: handled on the next turn of the event loop.
    void pressed(os::HotKeyId id);

signals:
    void hotKeysChanged();
    void failedChanged();
    // The keyboard map changed: waitsForKey() may answer otherwise.
    void keyboardMapChanged();

private:
    void syncRegistrations();
    void handlePress(os::HotKeyId id);
    void setHotKeys(Map map);
    void setFailed(Map map);

    Preferences& defaults_;
    std::shared_ptr<os::GlobalKeys> globalKeys_;
    PressHandler onPress_;
    QStringList keys_;
    Map hotKeys_;
    Map failed_;
    Map registrations_;
    std::map<QString, os::HotKeyId> ids_;
    os::HotKeyId nextId_ = 1;
    bool started_ = false;
    int recordingHolds_ = 0;
};

} // namespace vistrel
