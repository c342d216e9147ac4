#pragma once
// Two sections of the arrangement page:
// - BrightnessSyncSection ("Brightness Sync"): what other displays follow (nothing, the
//   built-in display, the room's light), matching by nits, and one SyncRow per external
//   display: takes part or not, its offset from the source, its brightest white in nits;
// - SystemColorsSection ("System Colors"): night light and true tone off while a display
//   shows HDR.
// Every control writes the settings or the display's profile at once; the brightness sync
// and colour pause controllers follow those by themselves. Both follow the settings, the
// displays and the profiles as they change, and the interface language.

#include <cstdint>
#include <map>

#include <QGroupBox>

#include "core/displays/display_info.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace vistrel {

class DisplayManager;
class SettingsViewModel;

// One external display under "Brightness Sync".
class SyncRow : public QWidget {
    Q_OBJECT
public:
    SyncRow(DisplayInfo display, DisplayManager& manager, SettingsViewModel& settings, QWidget* parent = nullptr);

    void setDisplay(DisplayInfo display) { display_ = std::move(display); }
    void refresh();
    // "+10%" for 0.1, "-25%" for −0.25, "+0%" for 0.
    static QString offsetText(double offset);

private:
    DisplayInfo display_;
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    QCheckBox* follows_ = nullptr;
    QWidget* details_ = nullptr;
    QLabel* offsetTitle_ = nullptr;
    QSlider* offset_ = nullptr;
    QLabel* offsetValue_ = nullptr;
    QWidget* peakRow_ = nullptr;
    QLabel* peakTitle_ = nullptr;
    QSpinBox* peak_ = nullptr;
};

class BrightnessSyncSection : public QGroupBox {
    Q_OBJECT
public:
    BrightnessSyncSection(DisplayManager& manager, SettingsViewModel& settings, QWidget* parent = nullptr);

    void refresh();
    const std::map<std::uint32_t, SyncRow*>& rows() const { return rows_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    QLabel* sourceTitle_ = nullptr;
    QComboBox* source_ = nullptr;
    QCheckBox* byNits_ = nullptr;
    QLabel* byNitsCaption_ = nullptr;
    QLabel* sensorCaption_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    // A light sensor answered when the section was made (a sensor does not come and go;
    // reading it at every redraw would read the device each time).
    bool hasSensor_ = false;
    std::map<std::uint32_t, SyncRow*> rows_;
};

class SystemColorsSection : public QGroupBox {
    Q_OBJECT
public:
    explicit SystemColorsSection(SettingsViewModel& settings, QWidget* parent = nullptr);
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    SettingsViewModel& settings_;
    QCheckBox* pause_ = nullptr;
    QLabel* caption_ = nullptr;
};

} // namespace vistrel
