#pragma once
// DDCSection: the "Monitor Controls (DDC)" part of an external monitor's or TV's page.
//
// Always the first group: the per-monitor DDC/CI switch and, while no connection was
// found, the notice with "Try Again". Once a connection exists and DDC/CI is on: "Picture
// and Sound", "Input", "Power", "Your Own Controls" (only with the risky-settings switch
// on) and "Timing".
//
// The section keeps no monitor state: every value comes from the DDC controller or the
// display's profile, and every change goes through the controller, the DDC service (the
// user's own controls) or DisplayManager::updateProfile. It follows them as they change:
// values move the controls in place (never under a slider the user is dragging); a change
// of what shows (found, switched off, controls added or renamed) rebuilds the groups.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "core/ddc/vcp.hpp"
#include "core/displays/display_info.hpp"
#include "core/model/display_profile.hpp"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace vistrel {

class DDCController;
class DDCService;
class DisplayManager;
class SettingsViewModel;

class DDCSection : public QWidget {
    Q_OBJECT
public:
    // `service` null: the user's own controls store their values but send nothing.
    DDCSection(DisplayInfo display, bool assumeFound, DisplayManager& manager, DDCController& ddc, DDCService* service,
               SettingsViewModel& settings, QWidget* parent = nullptr);

    const DisplayInfo& display() const { return display_; }

    // The add row's rules, also used by its "Add" button.
    // White space (not line breaks) removed at both ends.
    static QString trimmed(const QString& text);
    // An unsigned 16-bit decimal number with an optional leading "+"; 100 otherwise.
    static std::uint16_t maximumFrom(const QString& text);

    // The user's own control `control` set to `value`: stored in the profile, then sent to
    // its code (any code allowed). The controller's cache is left alone.
    void write(const CustomDDCControl& control, std::uint16_t value);
    // Appends the control the add row describes (nothing when its code does not read).
    void addControl();

    // The groups shown now, by object name, top to bottom (tests, diagnostics).
    QStringList shownGroups() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Shape {
        bool found = false;
        bool enabled = true;
        bool advanced = false;
        std::vector<CustomDDCControl> controls; // values ignored
        std::map<std::uint16_t, std::string> inputNames;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape shape() const;
    void follow();        // rebuild when the shape changed, else update the values in place
    void rebuild();
    void updateValues();

    void buildMonitorGroup(const DisplayProfile& profile, bool found);
    void buildPictureGroup();
    void buildInputGroup(const DisplayProfile& profile);
    void buildPowerGroup();
    void buildCustomGroup(const DisplayProfile& profile);
    void buildTimingGroup();
    QGroupBox* group(const char* objectName, const QString& title);
    void addFooter(QGroupBox* group, const QString& text);
    void updateAddButton();

    void openRename(const DDCInput& input);
    void confirmPowerOff();

    DisplayInfo display_;
    bool assumeFound_;
    DisplayManager& manager_;
    DDCController& ddc_;
    DDCService* service_;
    SettingsViewModel& settings_;

    QVBoxLayout* groups_ = nullptr;
    std::optional<Shape> shown_;
    bool rebuildQueued_ = false;

    // Controls updated in place.
    QCheckBox* enabledSwitch_ = nullptr;
    std::vector<std::pair<VCPCode, QSlider*>> pictureSliders_;
    QCheckBox* muteSwitch_ = nullptr;
    QCheckBox* lgSwitch_ = nullptr;
    std::vector<std::pair<QSlider*, QLabel*>> customRows_;
    std::vector<std::pair<std::int64_t DDCSettings::*, QSpinBox*>> steppers_;
    QCheckBox* checksumSwitch_ = nullptr;

    // The add row's texts survive a rebuild.
    QString newName_, newCode_, newMaximum_;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QLineEdit* maximumField_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

} // namespace vistrel
