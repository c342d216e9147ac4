/*
 * Builds the frame of a display's page once and then refills the rows inside it as the display,
 * its mode or the settings change. load() reads the facts that belong to the display and keeps
 * them in members for the redraws to use. Signals from the services end in schedule(), which notes
 * whether everything is due and leaves the timing to whenShown_; redrawDue() then picks the full
 * redraw or the shorter one for a mode change. The page knows its display by key, so it can pick
 * the display up again when it returns with another identifier.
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

#include <algorithm>

#include "core/model/edid.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/tools/override_installer.hpp"
#include "ui/brightness/picture_section.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/connection/connection_sections.hpp"
#include "ui/ddc/ddc_section.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"
#include "ui/tools/scaling_section.hpp"

namespace vistrel {
namespace {

// The localization keys the tables name, so the translation tools see them.
[[maybe_unused]] constexpr const char* kTableTexts[] = {
    QT_TRANSLATE_NOOP("Vistrel", "Built-in display"), QT_TRANSLATE_NOOP("Vistrel", "External display"),
    QT_TRANSLATE_NOOP("Vistrel", "TV"), QT_TRANSLATE_NOOP("Vistrel", "AirPlay display"),
    QT_TRANSLATE_NOOP("Vistrel", "Tablet"), QT_TRANSLATE_NOOP("Vistrel", "Virtual display"),
    QT_TRANSLATE_NOOP("Vistrel", "Automatic"), QT_TRANSLATE_NOOP("Vistrel", "The display's backlight"),
    QT_TRANSLATE_NOOP("Vistrel", "The monitor's own brightness (DDC)"), QT_TRANSLATE_NOOP("Vistrel", "The color table"),
    QT_TRANSLATE_NOOP("Vistrel", "A dark overlay"),
};

} // namespace

using namespace display_parts;

// Makes the sections in the order they have on the page, then the redraw helper, then the
// connections, and loads last. That order matters: load() fills widgets made here and ends in a
// redraw, which uses both whenShown_ and the row containers.
DisplaySections::DisplaySections(DisplayInfo display, DisplayPageServices services, QWidget* parent)
    : QWidget(parent), display_(std::move(display)), s_(std::move(services)) {
    setObjectName(QStringLiteral("displaySections"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    // 1. Overview: the Name field stays while the rows around it are redrawn.
    overview_ = section(QT_TRANSLATE_NOOP("Vistrel", "Overview"), "overviewSection", this);
    auto* overviewLayout = new QFormLayout(overview_);
    overviewLayout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    name_ = new QLineEdit(overview_);
    name_->setObjectName(QStringLiteral("name"));
    name_->setPlaceholderText(qs(display_.systemName));
    name_->setAccessibleName(AppLocale::localized("Name"));
    // The name is stored on Enter and not at each keystroke, so a half-typed name does not reach
    // the profile.
    connect(name_, &QLineEdit::returnPressed, this, &DisplaySections::rename);
    overviewLayout->addRow(AppLocale::localized("Name"), name_);
    overviewRows_ = makeRowsContainer(overview_, true);
    overviewLayout->addRow(overviewRows_);
    column_->addWidget(overview_);

    // 2. Brightness: the slider follows the controller by itself.
    brightnessBox_ = section(QT_TRANSLATE_NOOP("Vistrel", "Brightness"), "brightnessSection", this);
    auto* brightnessLayout = new QVBoxLayout(brightnessBox_);
    slider_ = new BrightnessSlider(display_, s_.manager, s_.brightness, s_.xdr, brightnessBox_);
    brightnessLayout->addWidget(slider_);
    brightnessRows_ = makeRowsContainer(brightnessBox_, true);
    brightnessLayout->addWidget(brightnessRows_);
    column_->addWidget(brightnessBox_);

    // 3. Extended brightness: placeAfterBrightness() puts its section here.

    // 4. Resolution: the search field and the list button stay; the rows are redrawn.
    resolution_ = section(QT_TRANSLATE_NOOP("Vistrel", "Resolution"), "resolutionSection", this);
    auto* resolutionLayout = new QVBoxLayout(resolution_);
    resolutionRows_ = makeRowsContainer(resolution_, false);
    resolutionLayout->addWidget(resolutionRows_);
    showAll_ = new QPushButton(resolution_);
    showAll_->setObjectName(QStringLiteral("showAll"));
    connect(showAll_, &QPushButton::clicked, this, &DisplaySections::flipShowAll);
    auto* showAllLine = new QHBoxLayout();
    showAllLine->addWidget(showAll_);
    showAllLine->addStretch(1);
    resolutionLayout->addLayout(showAllLine);
    // The search field stands above the list it filters, so typing never moves it.
    search_ = new QLineEdit(resolution_);
    search_->setObjectName(QStringLiteral("search"));
    search_->setAccessibleName(AppLocale::localized("Search"));
    search_->setPlaceholderText(AppLocale::localized("Find a resolution, such as 1920"));
    search_->setClearButtonEnabled(true);
    // Typing goes through the scheduled redraw, and so does the clear() in flipShowAll() when
    // there was text to remove.
    connect(search_, &QLineEdit::textChanged, this, &DisplaySections::scheduleRedraw);
    resolutionLayout->addWidget(search_);
    listRows_ = makeRowsContainer(resolution_, false);
    resolutionLayout->addWidget(listRows_);
    resolutionLayout->addWidget(secondaryLabel(
        AppLocale::localized("The list has every mode the display reports, including ones the desktop's display settings leave out. "
           "A star keeps one at the top and gives it a shortcut."),
        true, resolution_));
    column_->addWidget(resolution_);

    // 5. Color.
    color_ = section(QT_TRANSLATE_NOOP("Vistrel", "Color"), "colorSection", this);
    auto* colorLayout = new QVBoxLayout(color_);
    colorRows_ = makeRowsContainer(color_, true);
    colorLayout->addWidget(colorRows_);
    column_->addWidget(color_);

    // 6-9. The sections of the other parts, by the display's kind; Connection also by the
    // number of displays, at each redraw.
    const PageSections placed = pageSections(display_, displayCount(), std::nullopt);
    if (placed.picture) {
        picture_ = new PictureSection(display_, s_.manager, s_.brightness, s_.settings, this);
        column_->addWidget(picture_);
    }
    // The test for s_.overrides has to stand before the call that dereferences it.
    if (placed.scaling && s_.overrides && ScalingSection::shows(display_, *s_.overrides)) {
        scaling_ = new ScalingSection(display_, *s_.overrides, this);
        column_->addWidget(scaling_);
    }
    if (placed.ddc) {
        ddcSection_ = new DDCSection(display_, false, s_.manager, s_.ddc, s_.ddcService, s_.settings, this);
        column_->addWidget(ddcSection_);
    }
    // Made whenever there is a connection service, even if it is not to be seen yet: the number of
    // displays can change later, and showSectionsThatDepend() then just shows or hides it.
    if (s_.connection) {
        connection_ = new DisplayConnectionSection(display_, *s_.connection, s_.manager, s_.settings, this);
        column_->addWidget(connection_);
    }

    // 10. In the Menu Bar Panel.
    panel_ = section(QT_TRANSLATE_NOOP("Vistrel", "In the Menu Bar Panel"), "panelSection", this);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelRows_ = makeRowsContainer(panel_, false);
    panelLayout->addWidget(panelRows_);
    panelLayout->addWidget(secondaryLabel(AppLocale::localized("A control the display doesn't have stays hidden."), true, panel_));
    column_->addWidget(panel_);

    // 11. Information.
    info_ = section(QT_TRANSLATE_NOOP("Vistrel", "Information"), "infoSection", this);
    auto* infoLayout = new QVBoxLayout(info_);
    infoRows_ = makeRowsContainer(info_, true);
    infoLayout->addWidget(infoRows_);
    exportError_ = secondaryLabel(AppLocale::localized("The file could not be written."), true, info_);
    exportError_->setObjectName(QStringLiteral("exportError"));
    exportError_->hide();
    infoLayout->addWidget(exportError_);
    column_->addWidget(info_);

    // Has to exist before load() and before any signal arrives, since schedule() and redraw() use
    // it without a test.
    whenShown_ = new RedrawWhenShown(this, [this] { redrawDue(); });
    connect(&s_.manager, &DisplayManager::displaysChanged, this, [this] {
        // The page follows its display by key; back with another identifier, it loads again.
        if (auto now = s_.manager.display(std::string_view(display_.key))) {
            // Compared before display_ is overwritten in the next line, as afterwards the two
            // identifiers would be equal. When the display is not found, display_ keeps its last
            // known state.
            const bool reload = now->id != display_.id;
            display_ = *now;
            slider_->setDisplay(display_);
            if (reload) load();
        }
        // A mode change moves bounds only: the sections that do not follow the mode stay.
        if (displaysApartFromBounds() == drawnDisplays_) scheduleModeRedraw();
        else scheduleRedraw();
    });
    connect(&s_.manager, &DisplayManager::profilesChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.modes, &ModeController::revisionChanged, this, &DisplaySections::scheduleModeRedraw);
    connect(&s_.settings, &SettingsViewModel::settingsChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.ddc, &DDCController::availableChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.brightness, &BrightnessController::lockedChanged, this, &DisplaySections::scheduleRedraw);
    // A compositing manager came or went: the methods offered change.
    connect(&s_.brightness, &BrightnessController::methodsChanged, this, &DisplaySections::scheduleRedraw);

    // Comes last, when all the widgets and members it touches are in place.
    load();
}

std::size_t DisplaySections::displayCount() const { return s_.manager.displays().size(); }

void DisplaySections::load() {
    const DisplayProfile profile = s_.manager.profile(display_);
    // Replaces whatever stands in the field, including a name typed but not entered. Without a
    // stored name the field is empty and the system's name shows through as the placeholder.
    name_->setText(profile.name ? qs(*profile.name) : QString());
    const auto& apis = *s_.manager.features();
    presets_ = apis.presets(display_.id);
    customProfile_ = s_.configuration.customProfile(display_.id);
    // Empty when the display has no HDR modes, which is different from a stored false.
    hdr_ = apis.hasHDRModes(display_.id) ? apis.prefersHDR(display_.id) : std::nullopt;
    canRotate_ = apis.canRotate(display_.id);
    // The installed profiles do not depend on the display, so a later load keeps the list it
    // already has and asks again only if that is empty.
    if (profiles_.empty()) profiles_ = s_.configuration.installedProfiles();
    // The EDID the monitor's port gives, else the one the system read from the output.
    edid_ = s_.ddc.edid(display_);
    if (!edid_) {
        if (auto facts = apis.facts(display_.id); facts && !facts->edid.empty()) edid_ = facts->edid;
    }
    // Set before the request, so that redrawDue() takes the full path. The first load draws
    // directly because the rows have never been filled; later ones go through whenShown_.
    everythingDue_ = true;
    if (built_) whenShown_->request();
    else redraw();
}

void DisplaySections::rename() {
    // storedName() weighs the typed text against the system's name and gives what the profile
    // keeps. The lambda below refers to this local, so updateProfile() has to run it before
    // returning.
    const auto stored = storedName(name_->text().toStdString(), display_.systemName);
    s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.name = stored; });
}

void DisplaySections::scheduleRedraw() { schedule(true); }

void DisplaySections::scheduleModeRedraw() { schedule(false); }

void DisplaySections::schedule(bool everything) {
    // The flag is raised here and never lowered. A mode change that follows a settings change
    // before the redraw therefore still ends in a full one.
    if (everything) everythingDue_ = true;
    // A page that is not on screen does no work: it redraws once when it is shown.
    whenShown_->schedule();
}

void DisplaySections::redrawDue() {
    // redraw() covers all that redrawForMode() does, so one call is enough when both were asked
    // for.
    if (everythingDue_) redraw();
    else redrawForMode();
}

std::vector<DisplayInfo> DisplaySections::displaysApartFromBounds() const {
    std::vector<DisplayInfo> displays = s_.manager.displays();
    // Works on a copy. With the bounds blanked, two lists compare equal when nothing but the
    // position or size of displays differs.
    for (DisplayInfo& d : displays) d.bounds = {};
    return displays;
}

void DisplaySections::redraw() {
    // Leaves before everythingDue_ is cleared, so a full redraw that was due stays due when this
    // one is put off.
    if (whenShown_->putOffForTheUser()) return;
    everythingDue_ = false;
    built_ = true;
    ++redraws_;
    // This and the panel text are what later changes are compared with: displaysChanged uses the
    // list to choose the kind of redraw, and redrawForMode() uses the text to decide about
    // Information.
    drawnDisplays_ = displaysApartFromBounds();
    drawnPanel_ = panelText(s_.modes.modes(display_.id));
    buildOverview();
    buildBrightness();
    buildResolution();
    buildColor();
    buildPanel();
    buildInfo();
    showSectionsThatDepend();
}

void DisplaySections::redrawForMode() {
    if (whenShown_->putOffForTheUser()) return;
    ++redraws_;
    // "Now" changes its text where it stands; a mode that appears or goes redraws Overview.
    const auto current = s_.modes.current(display_.id);
    auto* now = overviewRows_->findChild<QLabel*>(QStringLiteral("now"));
    // With a mode and a label the text is replaced; with just one of them the rows are wrong and
    // Overview is built again; with neither there is nothing to do.
    if (current && now) now->setText(qs(nowText(*current)));
    else if (current || now) buildOverview();
    buildResolution();
    const auto panel = panelText(s_.modes.modes(display_.id));
    // Information is rebuilt when the panel text differs from the one last drawn, so an ordinary
    // mode change leaves its rows alone.
    if (panel != drawnPanel_) {
        drawnPanel_ = panel;
        buildInfo();
    }
    showSectionsThatDepend();
}

void DisplaySections::showSectionsThatDepend() {
    // Without an XDR controller the headroom is empty, and pageSections() decides from that.
    const auto headroom = s_.xdr ? s_.xdr->potentialHeadroom(display_.id) : std::nullopt;
    const PageSections shown = pageSections(display_, displayCount(), headroom);
    // Either section may be missing: connection_ without its service, extended_ until
    // placeAfterBrightness() has been called.
    if (connection_) connection_->setVisible(shown.connection);
    if (extended_) extended_->setVisible(shown.xdr);
}

void DisplaySections::placeAfterBrightness(QWidget* section) {
    // A second call replaces the first section. The old one leaves the layout at once but is
    // deleted later, from the event loop, so the call is allowed from one of its own handlers.
    if (extended_) {
        column_->removeWidget(extended_);
        extended_->deleteLater();
    }
    extended_ = section;
    // The place is found from the Brightness box and not from a fixed number: with Overview at 0
    // and Brightness at 1, the section goes in at 2. The layout makes it a child of this page,
    // which then owns it. It must not be null.
    column_->insertWidget(column_->indexOf(brightnessBox_) + 1, section);
    const auto headroom = s_.xdr ? s_.xdr->potentialHeadroom(display_.id) : std::nullopt;
    // Decided here as well, because the page may already have been drawn and no redraw need
    // follow.
    section->setVisible(pageSections(display_, displayCount(), headroom).xdr);
}

QStringList DisplaySections::sectionTitles() const {
    QStringList titles;
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* w = column_->itemAt(i)->widget();
        // isHidden() tells whether a section was hidden on purpose. isVisible() would be false for
        // all of them while the page itself is not on screen.
        if (!w || w->isHidden()) continue;
        // A section made elsewhere may wrap its box in a plain widget, so the first group box
        // inside gives the title; without one the object name stands in.
        if (auto* box = qobject_cast<QGroupBox*>(w)) titles << box->title();
        else if (auto* inner = w->findChild<QGroupBox*>()) titles << inner->title();
        else titles << w->objectName();
    }
    return titles;
}

} // namespace vistrel
