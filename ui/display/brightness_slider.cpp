#include "ui/display/brightness_slider.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/display/display_page_model.hpp"

namespace vistrel {

void setSymbol(QLabel* label, const char* themeName, const char16_t* glyph) {
    const QString name = QString::fromLatin1(themeName);
    // The secondary tone, whether the theme's symbol (drawn in the theme's own colour,
    // which may be dark on a dark window) or the glyph where the theme has none; both
    // follow a theme switched while they are shown.
    if (QIcon::hasThemeIcon(name)) {
        setSymbol(label, [name](const QWidget* on) {
            return tintedIcon(QIcon::fromTheme(name), toneColour(Tone::secondary, on->palette()));
        });
        return;
    }
    setSymbol(label, std::function<QIcon(const QWidget*)>());
    label->setText(QString::fromUtf16(glyph));
    setTone(label, Tone::secondary);
    // A third larger than the application's text, whatever the label was before: the
    // symbol keeps its size however often it is set.
    QFont font = QApplication::font(label);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    label->setFont(font);
}

BrightnessSlider::BrightnessSlider(DisplayInfo display, DisplayManager& manager, BrightnessController& brightness,
                                   XDRController* xdr, QWidget* parent)
    : QWidget(parent), display_(std::move(display)), manager_(manager), brightness_(brightness), xdr_(xdr) {
    setObjectName(QStringLiteral("brightnessSlider"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    symbol_ = new QLabel(this);
    row->addWidget(symbol_);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("brightness"));
    slider_->setAccessibleName(AppLocale::localized("Brightness"));
    // An arrow key moves one percent, a wheel notch (three lines) three: steps the label
    // shows, not a thousandth of the range.
    slider_->setSingleStep(kSteps / 100);
    row->addWidget(slider_, 1);
    auto* bright = new QLabel(this);
    setSymbol(bright, "brightness-high", u"\u2600");
    row->addWidget(bright);
    value_ = new QLabel(this);
    value_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    value_->setMinimumWidth(64);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value_);

    // Every value while dragging goes to the controller, which clamps, applies and keeps it.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        brightness_.set(static_cast<double>(position) / kSteps, display_);
        refresh();
    });
    // Off screen (a closed window, the panel away) it only notes that it is stale.
    auto* whenShown = new RedrawWhenShown(this, [this] { refresh(); });
    auto follow = [whenShown] { whenShown->request(); };
    connect(&brightness_, &BrightnessController::valuesChanged, this, follow);
    connect(&brightness_, &BrightnessController::lockedChanged, this, follow);
    connect(&manager_, &DisplayManager::profilesChanged, this, follow);
    if (xdr_) connect(xdr_, &XDRController::slidersChanged, this, follow);
    refresh();
}

void BrightnessSlider::setDisplay(const DisplayInfo& display) {
    display_ = display;
    refresh();
}

double BrightnessSlider::upperBound() const {
    const auto headroom = xdr_ ? xdr_->potentialHeadroom(display_.id) : std::nullopt;
    return brightnessUpperBound(display_, headroom, manager_.profile(display_).xdrBoost);
}

void BrightnessSlider::refresh() {
    const auto it = brightness_.values().find(display_.id);
    double value = it != brightness_.values().end() ? it->second : brightness_.current(display_);
    if (!std::isfinite(value)) value = 0;
    const bool locked = brightness_.isLocked(display_.id);
    const double upper = upperBound();

    if (locked) vistrel::setSymbol(symbol_, themedIcon("object-locked", QStyle::SP_MessageBoxWarning, this));
    else setSymbol(symbol_, "brightness-low", u"\u263c");
    {
        const QSignalBlocker block(slider_);
        slider_->setRange(0, static_cast<int>(std::lround(upper * kSteps)));
        if (!slider_->isSliderDown()) slider_->setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, upper) * kSteps)));
    }
    slider_->setEnabled(!locked);
    // Above the normal maximum the slider turns orange.
    QPalette palette = slider_->parentWidget()->palette();
    if (value > 1) palette.setColor(QPalette::Highlight, QColor(255, 149, 0));
    slider_->setPalette(palette);

    const bool anyExtended = xdr_ && !xdr_->sliders().empty();
    const std::optional<double> nits = display_.kind == DisplayKind::builtIn ? manager_.features()->builtInNits() : std::nullopt;
    value_->setText(QString::fromStdString(
        brightnessLabel(value, xdr_ ? xdr_->nits(display_) : std::nullopt,
                        display_.kind == DisplayKind::builtIn, anyExtended, nits)));
    setToolTip(locked ? AppLocale::localized("The reference preset in use holds the brightness in place.") : QString());
}

} // namespace vistrel
