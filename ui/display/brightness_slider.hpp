#pragma once
// One display's brightness control: a lock or dim-sun symbol, the slider over 0 … 1 (or 2
// where extended brightness is on), a bright-sun symbol and the value in percent or nits.
// Moving it hands every value to BrightnessController::set; it shows what the controller
// keeps. Shown on the display's page and in the display's block of the menu-bar panel.

#include <cstdint>
#include <functional>
#include <optional>

#include <QWidget>

#include "core/displays/display_info.hpp"

class QLabel;
class QSlider;

namespace vistrel {

class BrightnessController;
class DisplayManager;
class XDRController;

// The theme's icon `themeName` on the label, else `glyph` as text (themes have no sun or
// text-size symbols everywhere); either in the secondary colour.
void setSymbol(QLabel* label, const char* themeName, const char16_t* glyph);

class BrightnessSlider : public QWidget {
    Q_OBJECT
public:
    // Slider positions per unit of brightness.
    static constexpr int kSteps = 1000;

    // `xdr`: the extended-range headroom of the display's screen and its estimated white
    // while its extra brightness runs; none: no display has any.
    BrightnessSlider(DisplayInfo display, DisplayManager& manager, BrightnessController& brightness,
                     XDRController* xdr, QWidget* parent = nullptr);

    void setDisplay(const DisplayInfo& display);
    // Shows the controller's value, lock and bound again.
    void refresh();

    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return value_; }
    QLabel* symbol() const { return symbol_; }
    double upperBound() const;

private:
    DisplayInfo display_;
    DisplayManager& manager_;
    BrightnessController& brightness_;
    XDRController* xdr_;
    QLabel* symbol_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
};

} // namespace vistrel
