/*
 * Fills the color part of a display's page and hides it where it has nothing to offer. Which rows
 * appear follows from the kept presets_, hdr_, profiles_ and customProfile_ and from a fresh query
 * of the dithering state. Handlers pass the choice to the configuration or the display features,
 * then update the kept value or the profile; all but the HDR switch also schedule a redraw.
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

#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"

namespace vistrel {

using namespace display_parts;

// ---- Color ----

void DisplaySections::buildColor() {
    const bool software = isSoftwareOnly(display_.kind);
    // A picker with only "The display's own" could choose nothing (X11 assigns no profiles):
    // it is offered where profiles are installed, or one is assigned.
    const bool offersProfiles = !profiles_.empty() || customProfile_.has_value();
    // Empty means no dithering switch at all; a contained false still gives one, switched off.
    const auto dithering = s_.manager.features()->dithering(display_.identity.location);
    color_->setVisible(
        colorSectionShows(display_.kind, !presets_.all.empty(), hdr_.has_value(), offersProfiles, dithering.has_value()));
    // The callback borrows the locals above by reference, so it has to run before buildColor
    // returns. The handlers connected inside live longer and therefore capture only this and,
    // where needed, their picker by value.
    redrawRows(colorRows_, [&](QWidget* into) {
        auto* form = static_cast<QFormLayout*>(into->layout());
        QWidget* parent = into;
        if (!presets_.all.empty()) {
            auto* picker = new QComboBox(parent);
            picker->setObjectName(QStringLiteral("preset"));
            for (const auto& p : presets_.all) picker->addItem(qs(p.name), QVariant::fromValue(p.id));
            // With no active preset, -1 leaves the picker blank; otherwise it would show the first
            // entry, which Qt selects by itself when items are added to an empty box.
            picker->setCurrentIndex(presets_.active ? picker->findData(QVariant::fromValue(*presets_.active)) : -1);
            connect(picker, &QComboBox::activated, this, [this, picker](int index) {
                const auto id = picker->itemData(index).value<std::int64_t>();
                s_.configuration.setPreset(id, display_, 1.5);
                presets_.active = id;
                scheduleRedraw();
            });
            form->addRow(AppLocale::localized("Reference preset"), picker);
        }
        // Tests whether there is a value, not the value itself: HDR that is off still gets its
        // switch, unticked.
        if (hdr_) {
            auto* hdr = toggle(QStringLiteral("HDR"), "hdr", *hdr_, parent);
            connect(hdr, &QCheckBox::toggled, this, [this](bool on) {
                s_.configuration.setHDR(on, display_);
                // Remembered because the next redraw takes the tick from hdr_.
                hdr_ = on;
            });
            form->addRow(hdr);
        }
        // Software-only displays end here: no profile picker, dithering switch or caption, even
        // where there are values for them.
        if (software) return;
        if (offersProfiles) {
            auto* profile = new QComboBox(parent);
            profile->setObjectName(QStringLiteral("colorProfile"));
            // This entry carries an invalid QVariant, which the handler turns into "no profile".
            // It must stay first, since index 0 below stands for it.
            profile->addItem(AppLocale::localized("The display's own"), QVariant());
            for (const auto& p : profiles_) profile->addItem(p.name, p.url);
            profile->setCurrentIndex(customProfile_ ? profile->findData(*customProfile_) : 0);
            connect(profile, &QComboBox::activated, this, [this, profile](int index) {
                const QVariant data = profile->itemData(index);
                const std::optional<QUrl> chosen = data.isValid() ? std::optional<QUrl>(data.toUrl()) : std::nullopt;
                if (s_.configuration.setProfile(chosen, display_.id)) customProfile_ = chosen;
                scheduleRedraw(); // a refused choice shows the previous one again
            });
            form->addRow(AppLocale::localized("Color profile"), profile);
        }
        if (dithering) {
            // Both have to agree: a panel that reports true while the profile has ditheringOff set
            // shows the switch off.
            const bool on = *dithering && !s_.manager.profile(display_).ditheringOff;
            auto* dither = toggle(AppLocale::localized("Dithering"), "dithering", on, parent);
            connect(dither, &QCheckBox::toggled, this, [this](bool v) {
                // Recorded only when the panel took it, so the switch never shows a state
                // the panel is not in.
                if (s_.manager.features()->setDithering(v, display_.identity.location))
                    s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.ditheringOff = !v; });
                // Also needed after a refusal: the click has already moved the tick, while the
                // profile was left unchanged.
                scheduleRedraw();
            });
            form->addRow(dither);
            form->addRow(secondaryLabel(AppLocale::localized("The display mixes neighbouring colors over time to show shades it hasn't "
                                           "got. Off, gradients band a little more; some eyes find it calmer."),
                                        true, parent));
        }
        // Tied to the assigned profile, so going back to the display's own drops the caption at
        // the next redraw.
        if (customProfile_) {
            auto* caption = secondaryLabel(AppLocale::localized("With a profile of your choice, Vistrel dims this display with an overlay: "
                                              "changing the color table as well can black the screen out on some "
                                              "computers."),
                                           true, parent);
            caption->setObjectName(QStringLiteral("profileCaption"));
            form->addRow(caption);
        }
    });
}

} // namespace vistrel
