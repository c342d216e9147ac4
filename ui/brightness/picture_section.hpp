#pragma once
// The "Picture" section of a display's page: contrast, gamma, colour temperature, the three
// gains, inversion and colour steps of the display's picture adjustment, applied through its
// colour table by the brightness controller. Every change hands the whole adjustment (the
// current one with the edited field replaced) to BrightnessController::setPicture. Keeps no
// state of its own: it shows the stored profile again whenever that, the settings or the
// displays change. Displays dimmed by an overlay get only a note: no colour table is used.

#include <array>

#include <QGroupBox>

#include "core/displays/display_info.hpp"
#include "core/records/picture_adjustment.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace vistrel {

class BrightnessController;
class DisplayManager;
class SettingsViewModel;

class PictureSection : public QGroupBox {
    Q_OBJECT
public:
    // One slider row: its title, the field it edits and its range.
    struct Row {
        const char* title;
        double PictureAdjustment::*field;
        double minimum, maximum, neutral;
    };
    static const std::array<Row, 6> kRows;
    // Slider positions per row (the slider is continuous to the eye).
    static constexpr int kSteps = 1000;
    // The colour-steps choices after "All" (0).
    static constexpr std::array<int, 6> kColorSteps{64, 32, 16, 8, 4, 2};

    PictureSection(DisplayInfo display, DisplayManager& manager, BrightnessController& brightness,
                   SettingsViewModel& settings, QWidget* parent = nullptr);

    // The value text of a row (format and rounding as the row shows it).
    static QString valueText(std::size_t row, double value);
    // Shows the stored picture again.
    void refresh();

    QSlider* slider(std::size_t row) const { return sliders_[row]; }
    QLabel* valueLabel(std::size_t row) const { return values_[row]; }
    QCheckBox* invertSwitch() const { return invert_; }
    QComboBox* colorSteps() const { return steps_; }
    QPushButton* resetButton() const { return reset_; }
    QWidget* controls() const { return controls_; }
    QLabel* overlayNote() const { return overlayNote_; }
    QLabel* blendingNote() const { return blendingNote_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    PictureAdjustment current() const;
    void apply(PictureAdjustment picture);

    DisplayInfo display_;
    DisplayManager& manager_;
    BrightnessController& brightness_;
    SettingsViewModel& settings_;

    QWidget* controls_ = nullptr;
    QWidget* overlayRow_ = nullptr;
    QLabel* overlayNote_ = nullptr;
    QLabel* blendingNote_ = nullptr;
    std::array<QLabel*, 6> titles_{};
    std::array<QSlider*, 6> sliders_{};
    std::array<QLabel*, 6> values_{};
    QCheckBox* invert_ = nullptr;
    QLabel* stepsTitle_ = nullptr;
    QComboBox* steps_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* footer_ = nullptr;
};

} // namespace vistrel
