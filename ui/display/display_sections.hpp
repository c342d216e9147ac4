#pragma once
// The page of one connected display: Overview, Brightness, Resolution, Color, then the
// sections other parts of the program make (Picture, More Resolutions, Monitor Controls,
// Connection), In the Menu Bar Panel and Information.
//
// The page keeps only view state (the Name and search fields, whether every resolution or
// the serial number is shown, and what it read from the system when it loaded: presets,
// colour profiles, the HDR preference, rotation and the EDID). Everything else is read from
// the services at each redraw; a redraw comes one turn after the services report a change,
// rebuilds the rows of this page's own sections and keeps keyboard focus where it was.
// A mode change that leaves every other fact of the displays as it was redraws only what
// follows the mode (Overview's "Now", Resolution, Information's panel line) and leaves
// the other sections' rows alone. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QIcon>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/displays/display_features.hpp"
#include "ui/display/brightness_slider.hpp"

class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vistrel {

class BrightnessController;
class RedrawWhenShown;
class ConnectionController;
class DDCController;
class DDCService;
class DisplayManager;
class ModeController;
class OverrideInstaller;
class SettingsViewModel;
class XDRController;

// What the page works through.
struct DisplayPageServices {
    DisplayManager& manager;
    SettingsViewModel& settings;
    BrightnessController& brightness;
    ModeController& modes;
    ConfigurationController& configuration;
    DDCController& ddc;
    DDCService* ddcService = nullptr;         // none: DDC controls send nothing
    ConnectionController* connection = nullptr; // none: no Connection section
    OverrideInstaller* overrides = nullptr;   // none: no More Resolutions section
    // The extended-range headroom of a display's screen and its estimated white while its
    // extra brightness runs; none: no display has any.
    XDRController* xdr = nullptr;
    // Asks where "Export EDID…" writes (suggested name given); empty: cancelled. Unset: a
    // save dialog.
    std::function<QString(QWidget*, const QString&)> chooseExportFile = {};
};

class DisplaySections : public QWidget {
    Q_OBJECT
public:
    DisplaySections(DisplayInfo display, DisplayPageServices services, QWidget* parent = nullptr);

    const DisplayInfo& display() const { return display_; }

    // Reads the page state from the system again (also when the display comes back with
    // another identifier).
    void load();
    // Stores the Name field as the display's name.
    void rename();
    // Rebuilds the rows now (normally one turn after a change).
    void redraw();
    // Places the extended-brightness section (made by its own part) right after Brightness;
    // it shows while the display is capable (backlight, headroom above 1.5), decided at
    // every redraw. The page owns it.
    void placeAfterBrightness(QWidget* section);

    // The titles of the sections shown now, top to bottom (tests, screenshots).
    QStringList sectionTitles() const;

    // View state (tests).
    QLineEdit* nameField() const { return name_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* showAllButton() const { return showAll_; }
    QLabel* exportError() const { return exportError_; }
    const std::optional<std::vector<std::uint8_t>>& edid() const { return edid_; }
    // How many times the rows were drawn (tests, benchmarks: a hidden page draws nothing).
    int redrawCount() const { return redraws_; }

private:
    // Everything is drawn again at the next redraw.
    void scheduleRedraw();
    // Only what follows the mode, unless everything is already due.
    void scheduleModeRedraw();
    void schedule(bool everything);
    // The redraw that is due: everything, or what follows the mode.
    void redrawDue();
    void redrawForMode();
    // Connection and extended brightness show by the number of displays and the headroom.
    void showSectionsThatDepend();
    // The displays without what a mode change moves (their bounds).
    std::vector<DisplayInfo> displaysApartFromBounds() const;
    void buildOverview();
    void buildBrightness();
    void buildResolution();
    // The resolution section's steps, in the order of its rows.
    void addResolutionSlider(QVBoxLayout* column, QWidget* parent, const DisplayModeInfo& current,
                             const std::vector<DisplayModeInfo>& modes);
    void addModeChoices(QFormLayout* form, QWidget* parent, const DisplayModeInfo& current,
                        const std::vector<DisplayModeInfo>& modes);
    void addRotationPicker(QFormLayout* form, QWidget* parent);
    void addTextSizeButtons(QVBoxLayout* column, QWidget* parent, const DisplayModeInfo& current,
                            const std::vector<DisplayModeInfo>& modes);
    void showResolutionList(const std::vector<DisplayModeInfo>& modes, const std::optional<DisplayModeInfo>& current);
    void buildResolutionList(QWidget* into);
    // The list as it stands, its check mark and stars moved to the current mode.
    void markResolutionList(const std::vector<DisplayResolution>& listed, const std::optional<DisplayModeInfo>& current);
    QIcon favoriteIcon(bool favorite) const;
    void buildColor();
    void buildPanel();
    void buildInfo();
    void useResolution(const DisplayResolution& resolution);
    void exportEDID();
    void flipShowAll();
    std::size_t displayCount() const;

    DisplayInfo display_;
    DisplayPageServices s_;

    // Page state.
    bool showAllModes_ = false;
    bool showSerial_ = false;
    DisplayFeatures::Presets presets_;
    std::vector<ConfigurationController::ColorProfile> profiles_;
    std::optional<QUrl> customProfile_;
    std::optional<bool> hdr_;
    bool canRotate_ = false;
    // Read once per load: never a bus or file read at redraw.
    std::optional<std::vector<std::uint8_t>> edid_;

    QVBoxLayout* column_ = nullptr;
    QGroupBox* overview_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* overviewRows_ = nullptr;
    QGroupBox* brightnessBox_ = nullptr;
    BrightnessSlider* slider_ = nullptr;
    QWidget* brightnessRows_ = nullptr;
    QWidget* extended_ = nullptr;
    QGroupBox* resolution_ = nullptr;
    QWidget* resolutionRows_ = nullptr;
    QWidget* listRows_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* showAll_ = nullptr;
    QGroupBox* color_ = nullptr;
    QWidget* colorRows_ = nullptr;
    QWidget* picture_ = nullptr;
    QWidget* scaling_ = nullptr;
    QWidget* ddcSection_ = nullptr;
    QWidget* connection_ = nullptr;
    QGroupBox* panel_ = nullptr;
    QWidget* panelRows_ = nullptr;
    QGroupBox* info_ = nullptr;
    QWidget* infoRows_ = nullptr;
    QLabel* exportError_ = nullptr;
    bool everythingDue_ = true;
    // As of the last full redraw: the displays apart from their bounds, and Information's
    // panel line (the only one there that the mode list decides).
    std::vector<DisplayInfo> drawnDisplays_;
    std::optional<std::string> drawnPanel_;
    bool built_ = false;
    int redraws_ = 0;
    RedrawWhenShown* whenShown_ = nullptr;
};

} // namespace vistrel
