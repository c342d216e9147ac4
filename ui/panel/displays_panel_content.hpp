#pragma once
// The body of the menu-bar panel: one block per connected display, each followed by a
// divider, then the system-wide switches (Night Light, True Tone and Dark Mode, each where
// the system has it), the Night Light warmth slider while Night Light is on, what the other
// displays' brightness follows (two or more displays, and only the sources the machine
// has: a connected built-in display, a light sensor that answers), and "Switch Every Display Back On"
// while Vistrel holds a display switched off.
//
// The four switch states are view state: read when the content is made and again each
// time it is shown; a switch shows the value it was turned to until then. Main thread only.

#include <optional>
#include <vector>

#include <QWidget>

#include "ui/panel/panel_services.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace vistrel {

namespace os {
class Appearance;
} // namespace os

class DisplayPanelBlock;

class DisplaysPanelContent : public QWidget {
    Q_OBJECT
public:
    explicit DisplaysPanelContent(PanelServices services, QWidget* parent = nullptr);

    // Reads Night Light, True Tone, Dark Mode and the warmth again, in that order.
    void refreshSwitches();
    // Shows the rows again now (normally one turn after a change).
    void redraw();

    const std::vector<DisplayPanelBlock*>& blocks() const { return blocks_; }
    // The view state.
    std::optional<bool> nightShift() const { return nightShift_; }
    std::optional<bool> trueTone() const { return trueTone_; }
    std::optional<bool> darkMode() const { return darkMode_; }
    std::optional<double> nightShiftStrength() const { return strength_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRedraw();
    void syncBlocks();
    void retranslate();
    // Lists the sources the machine has (and the chosen one) and selects the chosen one;
    // false when there is nothing but "Off" to choose.
    bool syncFollowChoices();
    // The desktop's colour-scheme setting; none where the desktop has none.
    os::Appearance* desktopAppearance() const;

    PanelServices s_;
    std::optional<bool> nightShift_;
    std::optional<bool> trueTone_;
    std::optional<bool> darkMode_;
    std::optional<double> strength_;
    bool redrawPending_ = false;
    bool hasSensor_ = false;

    QVBoxLayout* blocksColumn_ = nullptr;
    std::vector<DisplayPanelBlock*> blocks_;
    std::vector<QWidget*> dividers_;
    QWidget* switchesRow_ = nullptr;
    QCheckBox* nightShiftBox_ = nullptr;
    QCheckBox* trueToneBox_ = nullptr;
    QCheckBox* darkModeBox_ = nullptr;
    QWidget* warmthRow_ = nullptr;
    QSlider* warmth_ = nullptr;
    QWidget* followRow_ = nullptr;
    QLabel* followLabel_ = nullptr;
    QComboBox* follow_ = nullptr;
    QPushButton* reconnectAll_ = nullptr;
};

} // namespace vistrel
