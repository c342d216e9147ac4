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
    // The extended-range headroom of a display's screen; nothing when it has none.
    using Headroom = std::function<std::optional<double>(std::uint32_t)>;
    // The estimated white of a display while its extra brightness runs; nothing otherwise.
    using ExtendedNits = std::function<std::optional<double>(const DisplayInfo&)>;
    // Slider positions per unit of brightness.
    static constexpr int kSteps = 1000;

    BrightnessSlider(DisplayInfo display, DisplayManager& manager, BrightnessController& brightness,
                     XDRController* xdr, Headroom headroom, QWidget* parent = nullptr,
                     ExtendedNits extendedNits = {});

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
    Headroom headroom_;
    ExtendedNits extendedNits_;
    QLabel* symbol_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
};

} // namespace vistrel
