#pragma once
// One display's block in the menu-bar panel: a header (kind icon, name, "Main" badge, the
// picture button, the more menu, the button to the display's page), then the controls the
// user picked for the display on its page (profile's panelControls): the brightness slider,
// the DDC/CI volume slider, the menus row (resolution, refresh rate, input, reference
// preset) and the quick switches (HiDPI, notch area, XDR). A control the display cannot
// offer stays hidden even when picked.
//
// The block keeps only whether the display can rotate (read when it shows and when its
// display comes back with another identifier); everything else is read from the services
// at each redraw, which comes one turn after they report a change and waits while the user
// holds a slider or has a menu open. Main thread only.

#include <QWidget>

#include "core/displays/display_info.hpp"
#include "ui/display/brightness_slider.hpp"
#include "ui/panel/panel_services.hpp"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace vistrel {

class RedrawWhenShown;

class DisplayPanelBlock : public QWidget {
    Q_OBJECT
public:
    DisplayPanelBlock(DisplayInfo display, PanelServices services, QWidget* parent = nullptr);

    const DisplayInfo& display() const { return display_; }
    // The display as the registry read it again; a new identifier reads the rotation again.
    void setDisplay(const DisplayInfo& display);
    bool canRotate() const { return canRotate_; }
    // Rebuilds the rows now (normally one turn after a change).
    void redraw();

    // Parts, by what they are (tests, screenshots).
    QToolButton* pictureButton() const { return picture_; }
    QToolButton* pageButton() const { return page_; }
    QToolButton* moreButton() const;
    QSlider* volumeSlider() const { return volume_; }
    // The menu of a menus-row button ("resolutionMenu", "rateMenu", "inputMenu", "presetMenu")
    // or of the more button ("moreMenu"); null when not shown.
    QMenu* menu(const QString& name) const;
    // How many times the rows were drawn (tests, benchmarks: a hidden panel draws nothing).
    int redrawCount() const { return redraws_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRedraw();
    void readRotation();
    void buildHeader();
    void buildMenus();
    void buildQuickSwitches();
    void refreshVolume();
    QToolButton* menuButton(const QString& title, const char* name, QWidget* parent);
    QMenu* makeMoreMenu(QWidget* parent);

    DisplayInfo display_;
    PanelServices s_;
    bool canRotate_ = false;
    int redraws_ = 0;
    RedrawWhenShown* whenShown_ = nullptr;

    QWidget* header_ = nullptr;
    QToolButton* picture_ = nullptr;
    QToolButton* page_ = nullptr;
    BrightnessSlider* brightness_ = nullptr;
    QWidget* volumeRow_ = nullptr;
    QSlider* volume_ = nullptr;
    QWidget* menus_ = nullptr;
    QWidget* quick_ = nullptr;
};

} // namespace vistrel
