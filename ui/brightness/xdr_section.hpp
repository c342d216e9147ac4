#pragma once
// The "XDR Brightness" section of a display's page: the switch that lets the brightness
// slider go past 100 %, the display's nits limit, the battery minimum and the night light
// pause, and why the last boost ended by itself. Shown only for a display whose panel has
// the headroom (XDRController::isCapable). Follows the profile, the settings and the
// controller's stop reason, and the interface language.

#include <QGroupBox>

#include "core/displays/display_info.hpp"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace vistrel {

class DisplayManager;
class SettingsViewModel;
class XDRController;

class XDRSection : public QGroupBox {
    Q_OBJECT
public:
    XDRSection(DisplayInfo display, DisplayManager& manager, SettingsViewModel& settings, XDRController& xdr,
               QWidget* parent = nullptr);

    // Whether the display page shows the section for this display.
    static bool shows(const DisplayInfo& display, const XDRController& xdr);
    // "Never" for 0, else the percentage.
    static QString batteryText(int percent);

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    DisplayInfo display_;
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    XDRController& xdr_;
    QCheckBox* boost_ = nullptr;
    QLabel* about_ = nullptr;
    QWidget* details_ = nullptr;
    QLabel* nitsTitle_ = nullptr;
    QSpinBox* nits_ = nullptr;
    QLabel* nitsCaption_ = nullptr;
    QLabel* batteryTitle_ = nullptr;
    QSpinBox* battery_ = nullptr;
    QCheckBox* nightLight_ = nullptr;
    QWidget* stopRow_ = nullptr;
    QLabel* stopText_ = nullptr;
};

} // namespace vistrel
