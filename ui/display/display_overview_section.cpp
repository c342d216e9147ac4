/*
 * Fills the overview rows of a display's page: its kind, its current mode, how its brightness is
 * changed and, with two or more displays, its main and mirror settings. Rows are rebuilt from the
 * services' current state at each call through redrawRows(). User choices go straight to the
 * configuration service, and nothing chosen is stored in the widgets for later.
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
#include "services/modes/mode_controller.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"

namespace vistrel {

using namespace display_parts;

// ---- Overview ----

void DisplaySections::buildOverview() {
    redrawRows(overviewRows_, [this](QWidget* into) {
        // The cast is unchecked, so overviewRows_ has to supply a widget laid out with a
        // QFormLayout.
        auto* form = static_cast<QFormLayout*>(into->layout());
        QWidget* parent = into;
        form->addRow(AppLocale::localized("Kind"), valueLabel(AppLocale::localized(kindText(display_.kind)), parent));
        if (auto current = s_.modes.current(display_.id)) {
            auto* now = valueLabel(qs(nowText(*current)), parent);
            now->setObjectName(QStringLiteral("now"));
            form->addRow(AppLocale::localized("Now"), now);
        }
        auto* method = valueLabel(AppLocale::localized(methodText(s_.brightness.method(display_))), parent);
        method->setObjectName(QStringLiteral("method"));
        form->addRow(AppLocale::localized("Brightness is changed through"), method);
        const auto& displays = s_.manager.displays();
        // Main and mirror only make sense between displays. This leaves just the row-building
        // lambda, so a lone display keeps the rows already added.
        if (displays.size() < 2) return;
        // The main display gets a check mark and another one a button, but a display that mirrors
        // another gets neither: it can't be made main from here while it mirrors.
        if (display_.isMain) {
            auto* check = new QLabel(parent);
            check->setObjectName(QStringLiteral("mainCheck"));
            check->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // In the palette's ink: a style's fallback check is drawn black whatever the theme.
            setSymbol(check, [](const QWidget* w) { return secondaryIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, w); });
            form->addRow(AppLocale::localized("Main display"), check);
        } else if (!display_.mirrorOf) {
            auto* make = new QPushButton(AppLocale::localized("Make This the Main Display"), parent);
            make->setObjectName(QStringLiteral("makeMain"));
            connect(make, &QPushButton::clicked, this, [this] { s_.configuration.setMain(display_); });
            form->addRow(QString(), make);
        }
        auto* mirror = new QComboBox(parent);
        mirror->setObjectName(QStringLiteral("mirror"));
        // The invalid QVariant marks "Off"; the handler below tells it from a real display id by
        // isValid().
        mirror->addItem(AppLocale::localized("Off"), QVariant());
        for (const auto& other : displays) {
            // A display can't mirror itself, and one that is itself mirroring is not offered as a
            // source, so the list doesn't lead to chains.
            if (other.id == display_.id || other.mirrorOf) continue;
            mirror->addItem(qs(shownName(other, s_.manager.profile(other))), QVariant::fromValue(other.id));
        }
        // "Off" is index 0 because it was added first. findData() returns -1 if the mirrored
        // display is not in the list, which leaves the box without a selection.
        mirror->setCurrentIndex(display_.mirrorOf ? mirror->findData(QVariant::fromValue(*display_.mirrorOf)) : 0);
        // activated is sent only when the user picks an entry, so setting the index from code
        // while redrawing doesn't change the configuration.
        connect(mirror, &QComboBox::activated, this, [this, mirror](int index) {
            const QVariant data = mirror->itemData(index);
            std::optional<DisplayInfo> target;
            if (data.isValid()) target = s_.manager.display(data.value<std::uint32_t>());
            s_.configuration.setMirror(display_, target);
        });
        form->addRow(AppLocale::localized("Mirror"), mirror);
    });
}

} // namespace vistrel
