/*
 * Fills the information part of a display's page with read-only facts and exports the raw EDID to
 * a file. The facts come from the display's identity, its modes, the system's display features and
 * the EDID kept in edid_. A fact that can't be found leaves its row out instead of showing a
 * blank. The serial number stays behind a button until the user asks for it, and the export button
 * exists only while there is an EDID.
 */
#include "ui/display/display_sections.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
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

#include "core/model/edid.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "ui/common/file_dialogs.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"

namespace vistrel {

using namespace display_parts;

// ---- Information ----

void DisplaySections::buildInfo() {
    const auto modes = s_.modes.modes(display_.id);
    redrawRows(infoRows_, [&](QWidget* into) {
        auto* form = static_cast<QFormLayout*>(into->layout());
        QWidget* parent = into;
        // Empty without an EDID; the maker and peak texts below are given the result either way.
        const auto parsed = edid_ ? EDID::parse(std::span<const std::uint8_t>(*edid_)) : std::nullopt;
        form->addRow(AppLocale::localized("Reported name"), valueLabel(qs(display_.systemName), parent));
        auto* maker = valueLabel(qs(makerAndModel(display_.identity, parsed)), parent, true);
        maker->setObjectName(QStringLiteral("maker"));
        form->addRow(AppLocale::localized("Maker and model"), maker);
        if (auto made = madeText(display_.identity)) {
            QString text = qs(*made);
            // A week below 1 counts as unknown and leaves the text from madeText. With year 2021
            // and week 14 the row reads "2021, week 14" instead.
            if (display_.identity.week >= 1)
                text = AppLocale::localized("%1, week %2").arg(display_.identity.year).arg(display_.identity.week);
            form->addRow(AppLocale::localized("Made"), valueLabel(text, parent));
        }
        // The physical size the system reports (RandR's millimetres), else the
        // information dictionary's.
        const auto& apis = *s_.manager.features();
        std::optional<std::string> size;
        // Two things can be absent here, the facts as a whole and the size within them; either one
        // leads on to the dictionary.
        if (auto facts = apis.facts(display_.id); facts && facts->sizeMillimeters)
            size = sizeText(facts->sizeMillimeters->width, facts->sizeMillimeters->height);
        if (!size) {
            const auto info = apis.info(display_.id);
            const auto w = info.find("DisplayHorizontalImageSize");
            const auto h = info.find("DisplayVerticalImageSize");
            // Both entries must be present and numeric: a width without a height gives no size,
            // and the row is left out.
            if (w != info.end() && h != info.end() && w->is_number() && h->is_number())
                size = sizeText(w->get<double>(), h->get<double>());
        }
        if (size) {
            auto* label = valueLabel(qs(*size), parent);
            label->setObjectName(QStringLiteral("size"));
            form->addRow(AppLocale::localized("Size"), label);
        }
        if (auto panel = panelText(modes)) form->addRow(AppLocale::localized("Panel"), valueLabel(qs(*panel), parent));
        if (auto peak = peakText(parsed)) form->addRow(AppLocale::localized("Peak brightness it reports"), valueLabel(qs(*peak), parent));
        // Once set, showSerial_ keeps the number visible through later redraws; nothing in this
        // section hides it again.
        if (showSerial_) {
            auto* serial = valueLabel(qs(serialText(display_.identity)), parent, true);
            serial->setObjectName(QStringLiteral("serial"));
            serial->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            form->addRow(AppLocale::localized("Serial number"), serial);
        } else {
            auto* show = new QPushButton(AppLocale::localized("Show"), parent);
            show->setObjectName(QStringLiteral("showSerial"));
            connect(show, &QPushButton::clicked, this, [this] {
                // Set before the redraw, which reads it to choose between the number and the
                // button.
                showSerial_ = true;
                redraw();
            });
            form->addRow(AppLocale::localized("Serial number"), show);
        }
        if (edid_) {
            auto* exportButton = new QPushButton(AppLocale::localized("Export EDID…"), parent);
            exportButton->setObjectName(QStringLiteral("exportEDID"));
            exportButton->setIcon(themedIcon("document-save-as", QStyle::SP_DialogSaveButton, this));
            connect(exportButton, &QPushButton::clicked, this, &DisplaySections::exportEDID);
            form->addRow(exportButton);
            form->addRow(secondaryLabel(AppLocale::localized("An EDID file holds the display's serial number."), true, parent));
        }
    });
}

// Asks for a path, writes the EDID bytes there unchanged, and shows or hides the error label by
// the outcome.
void DisplaySections::exportEDID() {
    // The button was made while edid_ had a value, but the click comes later, so it is tested
    // again before it is read.
    if (!edid_) return;
    // A copy, so the suggested file's contents stay the same even if edid_ is replaced while the
    // file chooser is open.
    const std::vector<std::uint8_t> bytes = *edid_; // as read when the page loaded
    const QString suggested = qs(edidFileName(display_.systemName));
    QString path;
    // A chooser supplied from outside takes the place of the file dialog; both answer with a path.
    if (s_.chooseExportFile) {
        path = s_.chooseExportFile(this, suggested);
    } else {
        path = file_dialogs::saveFile(this, AppLocale::localized("Export EDID…"), suggested);
    }
    // An empty path means nothing was chosen: no file is touched, and an error shown by an earlier
    // try stays.
    if (path.isEmpty()) return;
    QFile file(path);
    // A new file is the user's own whatever the umask says; one chosen to be replaced keeps its rights.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
                             static_cast<qint64>(bytes.size()) &&
                         file.flush();
    // Success needs all three steps in turn: the file opens, every byte is accepted (256 of 256,
    // say), and the flush works. QFile buffers writes, so a full disk may only show at the flush.
    // A later success hides the message again.
    exportError_->setVisible(!written);
}

} // namespace vistrel
