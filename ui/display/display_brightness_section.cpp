/*
 * Fills the brightness part of a display's page: the slider is refreshed, then the form is filled
 * with a picker for the dimming method and the switches that fit the method in use. The rows start
 * from a copy of the display's profile. Each handler writes its one field through
 * DisplayManager::updateProfile and never uses that copy, so it can't bring back old values of
 * other fields.
 */
#include "ui/display/display_sections.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/brightness/brightness_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"

namespace vistrel {

using namespace display_parts;

// ---- Brightness ----

void DisplaySections::buildBrightness() {
    slider_->refresh();
    redrawRows(brightnessRows_, [this](QWidget* into) {
        auto* form = static_cast<QFormLayout*>(into->layout());
        QWidget* parent = into;
        const DisplayProfile profile = s_.manager.profile(display_);
        auto* picker = new QComboBox(parent);
        picker->setObjectName(QStringLiteral("methodPicker"));
        for (BrightnessMethod m : s_.brightness.availableMethods(display_))
            picker->addItem(AppLocale::localized(methodText(m)), static_cast<int>(m));
        // A stored choice that can't be used here (an overlay without a compositor) shows
        // the method in use instead of an empty picker.
        int chosen = picker->findData(static_cast<int>(profile.brightnessMethod));
        // findData gives -1 for a method the list doesn't hold, and the list holds only what
        // availableMethods returned for this display.
        if (chosen < 0) chosen = picker->findData(static_cast<int>(s_.brightness.method(display_)));
        picker->setCurrentIndex(chosen);
        // activated comes only from a choice by the user, so the setCurrentIndex above never
        // writes to the profile.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const auto method = static_cast<BrightnessMethod>(picker->itemData(index).toInt());
            // The old method leaves nothing behind.
            s_.brightness.clearSoftware(display_);
            // Comes after clearSoftware, which has to run while the profile still names the old
            // method.
            s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.brightnessMethod = method; });
        });
        form->addRow(AppLocale::localized("Change it through"), picker);
        // The method in use decides which switches appear, not the stored choice: the two differ
        // when the stored one can't be used here.
        const BrightnessMethod effective = s_.brightness.method(display_);
        if (effective == BrightnessMethod::ddc) {
            auto* combined = toggle(AppLocale::localized("Go on dimming below the monitor's lowest brightness"), "combined",
                                    profile.combinedBrightness, parent);
            // Unlike activated, toggled also fires for changes made in code, so the handler is
            // connected only after the box was created with its stored state.
            connect(combined, &QCheckBox::toggled, this, [this](bool on) {
                s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.combinedBrightness = on; });
            });
            form->addRow(combined);
        }
        // With ddc both switches show, with apple neither, with any other method just this one.
        if (effective != BrightnessMethod::apple) {
            auto* black = toggle(AppLocale::localized("Allow dimming all the way to black"), "dimToBlack", profile.dimToBlack, parent);
            connect(black, &QCheckBox::toggled, this, [this](bool on) {
                s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.dimToBlack = on; });
            });
            form->addRow(black);
            form->addRow(secondaryLabel(AppLocale::localized("Off, software dimming stops at 15%. A display is never brought back darker "
                                           "than that after sleep or when Vistrel opens."),
                                        true, parent));
        }
    });
}

} // namespace vistrel
