#pragma once
// The warnings above every page of the main window: a safe-mode start (saved display
// settings were not applied), another program that changes display colours or brightness
// running alongside, colour tables another program wrote over ours, and changes the
// database refused (whichever page made them). Without any of them the block is hidden.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>

#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace vistrel {

class DisplayManager;
class DisplaySafety;
class GammaController;
class Preferences;
class SettingsViewModel;

class DisplayNotices : public QGroupBox {
    Q_OBJECT
public:
    // The shown name of another display program running now, or nothing.
    using AppFinder = std::function<std::optional<QString>()>;

    // `gamma` null: no colour-table notice. `finder` unset: the running processes, read on
    // a worker thread (a few hundred small files) so that a page change does not wait for
    // them; the notice appears when the answer comes.
    DisplayNotices(DisplaySafety& safety, GammaController* gamma, AppFinder finder = {}, QWidget* parent = nullptr);

    // Says so while the latest write of the registry, the settings or the preferences
    // (hot keys among them) was refused.
    void followSaves(DisplayManager& manager, SettingsViewModel& settings, Preferences& preferences);

    // Looks for another display program again (shown, and at each activation of the program).
    void checkOtherApp();
    // The running processes against the table of display programs.
    static std::optional<QString> runningDisplayApp();

    QWidget* safeModeRow() const { return safeRow_; }
    QLabel* safeModeText() const { return safeText_; }
    QPushButton* applyButton() const { return apply_; }
    QLabel* otherAppText() const { return otherText_; }
    QWidget* notSavedRow() const { return notSavedRow_; }

private:
    void refresh();

    DisplaySafety& safety_;
    GammaController* gamma_;
    AppFinder finder_;
    std::optional<QString> otherApp_;
    // The latest check; an older answer that comes later is dropped.
    std::uint64_t checks_ = 0;
    QWidget* safeRow_ = nullptr;
    QLabel* safeText_ = nullptr;
    QPushButton* apply_ = nullptr;
    QWidget* otherRow_ = nullptr;
    QLabel* otherText_ = nullptr;
    QWidget* conflictRow_ = nullptr;
    QLabel* conflictText_ = nullptr;
    DisplayManager* manager_ = nullptr;
    SettingsViewModel* settings_ = nullptr;
    Preferences* preferences_ = nullptr;
    QWidget* notSavedRow_ = nullptr;
};

} // namespace vistrel
