/*
 * Rebuilds the checkboxes that choose which controls a display has in the menu bar panel. Each
 * redraw reads the display's profile and the machine's abilities, skips controls the machine can't
 * have, and ties each remaining box to its own entry in the profile.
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

#include "os/backend.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"

namespace vistrel {

using namespace display_parts;

// ---- In the Menu Bar Panel ----

void DisplaySections::buildPanel() {
    redrawRows(panelRows_, [this](QWidget* into) {
        auto* column = static_cast<QVBoxLayout*>(into->layout());
        // A copy taken for drawing only; the handlers below change the stored profile instead.
        const auto controls = s_.manager.profile(display_).panelControls;
        const DisplayFeatures& features = *s_.manager.features();
        // The values are matched to PanelMachine's fields by position: presets, richModes,
        // extendedRange. Reordering the struct would swap them without an error.
        const PanelMachine machine{features.backend().panel != nullptr, features.hasRichModes(),
                                   features.backend().extendedRange != nullptr};
        for (DisplayPanelControl control : kAllDisplayPanelControls) {
            // What the machine never has is not offered; a stored choice of it stays stored.
            if (!panelControlOffered(control, machine)) continue;
            const std::string name = std::string("panel-") + std::string(rawValue(control));
            auto* box = toggle(AppLocale::localized(panelControlTitle(control)), name.c_str(), controls.contains(control), into);
            // Changes just this control's entry in the stored set, so the other boxes' choices and
            // entries for controls not offered here survive.
            connect(box, &QCheckBox::toggled, this, [this, control](bool on) {
                s_.manager.updateProfile(display_, [&](DisplayProfile& p) {
                    if (on) p.panelControls.insert(control);
                    else p.panelControls.erase(control);
                });
            });
            column->addWidget(box);
        }
    });
}

} // namespace vistrel
