/*
 * Builds one display's block in the panel: a header with buttons, the brightness and volume
 * sliders, a row of menus and a row of quick switches. Changes in the services go to
 * scheduleRedraw, which leaves the timing to whenShown_; redraw then reads the display's profile,
 * modes and monitor values afresh and refills the rows. User actions go the other way, straight
 * into the services, and the handlers look up modes and profile again at the click, since these
 * may have changed after the row was drawn. The block itself remembers little more than the
 * display and whether it can turn. Brightness and volume sliders are made once and refreshed in
 * place, while header, menus and switches are rebuilt through redrawRows.
 */
#include "ui/panel/display_panel_block.hpp"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/common/clamp01.hpp"
#include "core/ddc/vcp.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/sidebar_section.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/panel/panel_rules.hpp"

namespace vistrel {
namespace {

// The slider works in whole numbers, so a fraction from 0 to 1 is spread over 1000 positions. Page
// and single steps are whole divisions of it: 1000 / 16 = 62 and 1000 / 64 = 15.
constexpr int kVolumeSteps = 1000;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor secondaryColor(const QWidget* widget) { return toneColour(Tone::secondary, widget->palette()); }

// The theme's icon drawn in `ink` (themes draw these as one-colour symbols); where the theme
// has none, the style's own drawing as it is, which a tint would flatten into a blot.
QIcon symbol(const char* name, QStyle::StandardPixmap fallback, const QColor& ink, const QWidget* widget) {
    if (QIcon::hasThemeIcon(QString::fromLatin1(name))) return tintedIcon(QIcon::fromTheme(QString::fromLatin1(name)), ink);
    return widget->style()->standardIcon(fallback, nullptr, widget);
}

// The button shows no text, so the help doubles as its accessible name. The object name is more
// than a label: moreButton and the end of buildHeader find buttons by it, so a rename has to be
// made in both places.
QToolButton* iconButton(const QIcon& icon, const QString& help, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QFont captionFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// The margins are zero so that the rows line up with the sliders in the column. The caller adds
// the row to a layout and fills it.
QWidget* row(QWidget* parent, int spacing) {
    auto* w = new QWidget(parent);
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

} // namespace

// The column is laid out once and in its final order; redraw later hides, shows or refills the
// parts but does not move them. In PanelServices, streams, xdr and pages are pointers that may be
// null and are tested before use, while the other services used here are references.
DisplayPanelBlock::DisplayPanelBlock(DisplayInfo display, PanelServices services, QWidget* parent)
    : QWidget(parent), display_(std::move(display)), s_(std::move(services)) {
    setObjectName(QStringLiteral("block:") + qs(display_.key));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    header_ = row(this, 6);
    column->addWidget(header_);

    brightness_ = new BrightnessSlider(display_, s_.manager, s_.brightness, s_.xdr, this);
    brightness_->setFont(captionFont(this));
    column->addWidget(brightness_);

    volumeRow_ = row(this, 10);
    volumeRow_->setObjectName(QStringLiteral("volumeRow"));
    auto* quiet = new QLabel(volumeRow_);
    // The symbol is handed over as a function, not as a finished icon, so its colour comes from
    // the palette in force when the function runs.
    setSymbol(quiet, [](const QWidget* on) { return symbol("audio-volume-low", QStyle::SP_MediaVolume, secondaryColor(on), on); },
              12);
    volumeRow_->layout()->addWidget(quiet);
    volume_ = new QSlider(Qt::Horizontal, volumeRow_);
    volume_->setObjectName(QStringLiteral("volume"));
    volume_->setRange(0, kVolumeSteps);
    volume_->setPageStep(kVolumeSteps / 16);
    volume_->setSingleStep(kVolumeSteps / 64);
    volumeRow_->layout()->addWidget(volume_);
    auto* loud = new QLabel(volumeRow_);
    setSymbol(loud, [](const QWidget* on) { return symbol("audio-volume-high", QStyle::SP_MediaVolume, secondaryColor(on), on); });
    volumeRow_->layout()->addWidget(loud);
    // Each change of position is sent to the monitor as a fraction, position 250 as 0.25. Changes
    // made by code must therefore block the slider's signals, as refreshVolume does.
    connect(volume_, &QSlider::valueChanged, this, [this](int position) {
        s_.ddc.setFraction(double(position) / kVolumeSteps, VCPCode::volume, display_);
    });
    column->addWidget(volumeRow_);

    menus_ = row(this, 8);
    menus_->setObjectName(QStringLiteral("menusRow"));
    column->addWidget(menus_);
    quick_ = row(this, 14);
    quick_->setObjectName(QStringLiteral("quickSwitches"));
    column->addWidget(quick_);

    // One redraw serves all these signals, since redraw reads everything anew and does not need to
    // know what changed.
    connect(&s_.manager, &DisplayManager::profilesChanged, this, &DisplayPanelBlock::scheduleRedraw);
    connect(&s_.manager, &DisplayManager::displaysChanged, this, &DisplayPanelBlock::scheduleRedraw);
    connect(&s_.modes, &ModeController::revisionChanged, this, &DisplayPanelBlock::scheduleRedraw);
    connect(&s_.settings, &SettingsViewModel::settingsChanged, this, &DisplayPanelBlock::scheduleRedraw);
    connect(&s_.ddc, &DDCController::availableChanged, this, &DisplayPanelBlock::scheduleRedraw);
    connect(&s_.ddc, &DDCController::valuesChanged, this, [this](DisplayId id) {
        // A new value moves the slider; a first one may bring the row.
        if (id != display_.id) return;
        // isHidden tells whether the row itself was hidden, even while the whole panel is closed;
        // isVisible would be false for any row of a closed panel. With the row in place moving the
        // slider is enough, and the other rows stay untouched.
        if (volumeRow_->isHidden()) scheduleRedraw();
        else refreshVolume();
    });
    connect(&s_.connection, &ConnectionController::disconnectedChanged, this, &DisplayPanelBlock::scheduleRedraw);
    // Without a stream controller there is nothing to follow, and the header leaves out the stop
    // button.
    if (s_.streams) {
        connect(s_.streams, &StreamController::configsChanged, this, &DisplayPanelBlock::scheduleRedraw);
        connect(s_.streams, &StreamController::runningChanged, this, &DisplayPanelBlock::scheduleRedraw);
    }
    // While the panel is away the block only notes that it is behind.
    whenShown_ = new RedrawWhenShown(this, [this] { redraw(); });
    // Read before the first drawing: read only when first shown, a display that can turn
    // would have its whole block drawn a second time then, for the rotation item alone.
    canRotate_ = s_.manager.features() && s_.manager.features()->canRotate(display_.id);
    // Goes straight to the drawing instead of scheduling it. whenShown_ has to exist by now, as
    // redraw asks it first whether to wait.
    redraw();
}

void DisplayPanelBlock::setDisplay(const DisplayInfo& display) {
    // Compared before display_ is overwritten; afterwards the two ids would always be equal.
    // Whether a display can turn is asked by id, so a new id needs a new answer even if the
    // display is otherwise the same.
    const bool otherId = display.id != display_.id;
    display_ = display;
    brightness_->setDisplay(display_);
    if (otherId) readRotation();
    scheduleRedraw();
}

// Schedules a redraw only when the answer changed. It is asked on every showing, and an
// unconditional redraw would rebuild the block each time the panel opens. Without display features
// the answer is no.
void DisplayPanelBlock::readRotation() {
    const bool can = s_.manager.features() && s_.manager.features()->canRotate(display_.id);
    if (can == canRotate_) return;
    canRotate_ = can;
    scheduleRedraw();
}

void DisplayPanelBlock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    readRotation();
}

// The texts are looked up while the rows are built, so a change of language needs the same redraw
// as a change of palette.
void DisplayPanelBlock::changeEvent(QEvent* event) {
    // Another theme: the symbols are tinted anew from its palette.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) scheduleRedraw();
    QWidget::changeEvent(event);
}

void DisplayPanelBlock::scheduleRedraw() { whenShown_->schedule(); }

// Looked up each time and not kept, because the header's buttons are replaced when it is rebuilt.
// Null while the display has no such menu.
QToolButton* DisplayPanelBlock::moreButton() const { return header_->findChild<QToolButton*>(QStringLiteral("moreMenu")); }

QMenu* DisplayPanelBlock::menu(const QString& name) const {
    // Searches the whole block, not just one row, and passes over hidden buttons and those without
    // a menu. Null when no button fits, which is normal for a control the display does not offer.
    for (QToolButton* button : findChildren<QToolButton*>(name)) {
        if (!button->isHidden() && button->menu()) return button->menu();
    }
    return nullptr;
}

void DisplayPanelBlock::redraw() {
    // Not under a slider the user holds or a menu the user has open: either would close.
    if (whenShown_->putOffForTheUser()) return;
    // Counts only the redraws that are carried out, not those put off above.
    ++redraws_;
    const DisplayProfile profile = s_.manager.profile(display_);
    buildHeader();
    brightness_->setVisible(profile.panelControls.contains(DisplayPanelControl::brightness));
    brightness_->refresh();
    // The row needs all four: the user wants the control in the panel, the display answers over
    // DDC, DDC is on in its profile, and the monitor has the volume code. Each can change while
    // the program runs, so the row is hidden and not left out at construction.
    const bool volume = profile.panelControls.contains(DisplayPanelControl::volume) &&
                        s_.ddc.isAvailable(display_.id) && profile.ddc.enabled &&
                        s_.ddc.supports(VCPCode::volume, display_);
    volumeRow_->setVisible(volume);
    if (volume) refreshVolume();
    buildMenus();
    buildQuickSwitches();
}

void DisplayPanelBlock::refreshVolume() {
    // While the user holds the handle its position is the newer one; a value read from the monitor
    // would pull it away from under the pointer.
    if (volume_->isSliderDown()) return;
    // Until a value is known the handle stands in the middle. That is display only: nothing is
    // sent to the monitor for it.
    const double fraction = s_.ddc.fraction(VCPCode::volume, display_).value_or(0.5);
    // Without the blocker setValue would emit valueChanged, and the value just read would be
    // written back to the monitor.
    const QSignalBlocker quiet(volume_);
    // Clamped before scaling, so a fraction of 1.2 lands on 1000 and stays in range; 0.3336
    // becomes 333.6 and is rounded to 334.
    volume_->setValue(int(std::lround(clamp01(fraction) * kVolumeSteps)));
    volume_->setAccessibleName(AppLocale::localized("Volume"));
}

// ---- Header ----

void DisplayPanelBlock::buildHeader() {
    // The builder must add its widgets to the one it is handed and not to header_, because what it
    // makes may be dropped in favour of the header already on screen. For the same reason picture_
    // and page_ are provisional in here and are looked up again after the call.
    redrawRows(header_, [this](QWidget* into) {
        auto* line = static_cast<QBoxLayout*>(into->layout());
        const DisplayProfile profile = s_.manager.profile(display_);

        auto* kind = new QLabel(into);
        kind->setObjectName(QStringLiteral("kindIcon"));
        kind->setPixmap(symbol(displayKindIconName(display_.kind), QStyle::SP_ComputerIcon, secondaryColor(this), this).pixmap(16, 16));
        line->addWidget(kind);

        auto* name = new QLabel(qs(shownName(display_, profile)), into);
        name->setObjectName(QStringLiteral("name"));
        QFont font = name->font();
        font.setWeight(QFont::Medium);
        font.setBold(true);
        name->setFont(font);
        // The name is free text from the user or the monitor. QLabel's automatic format would take
        // a name that looks like rich text as markup.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name, 0);

        const std::size_t count = s_.manager.displays().size();
        // With a single display the badge would say nothing, so it takes at least two.
        if (display_.isMain && count >= 2) {
            auto* badge = new QLabel(AppLocale::localized("Main"), into);
            badge->setObjectName(QStringLiteral("mainBadge"));
            QFont small = badge->font();
            small.setPointSizeF(small.pointSizeF() * 0.8);
            badge->setFont(small);
            badge->setStyleSheet(QStringLiteral("QLabel { border-radius: 7px; padding: 1px 5px; background: palette(midlight); }"));
            line->addWidget(badge);
        }
        line->addStretch(1);

        // A picture covers this display: stopping it from here is at hand.
        if (s_.streams && !picturesAcross(display_.key, s_.streams->configs(), s_.streams->running()).empty()) {
            auto* stop = iconButton(symbol("media-playback-stop", QStyle::SP_MediaStop, secondaryColor(this), this),
                                    AppLocale::localized("Stop the picture shown across this display"), "stopPictureAcross",
                                    into);
            connect(stop, &QToolButton::clicked, this, [this] {
                if (!s_.streams) return;
                // The list is worked out again at the click, so it covers the pictures running now
                // and not those that ran when the button was drawn.
                for (const Uuid& id : picturesAcross(display_.key, s_.streams->configs(), s_.streams->running()))
                    s_.streams->stop(id);
            });
            line->addWidget(stop);
        }

        const bool running = s_.streams && showsPicture(display_.key, s_.streams->configs(), s_.streams->running());
        // The highlight colour marks a running picture and the secondary colour an idle one. The
        // ink is fixed when the icon is made, so a picture that starts or stops needs the redraw
        // hooked to runningChanged.
        const QColor ink = running ? palette().color(QPalette::Highlight) : secondaryColor(this);
        picture_ = iconButton(tintedIcon(themedIcon("view-restore", QStyle::SP_TitleBarNormalButton, this), ink),
                              AppLocale::localized("Show this display in a floating window"), "pictureButton", into);
        picture_->setProperty("showsPicture", running);
        // Drawn pressed as well while the picture runs: the tint alone is easy to miss.
        picture_->setCheckable(true);
        picture_->setChecked(running);
        connect(picture_, &QToolButton::clicked, this, [this] {
            // The display action of the same name: the display's floating picture.
            if (s_.streams)
                s_.streams->toggleWindowPicture(display_.key, s_.manager.profile(display_).name.value_or(display_.systemName));
        });
        line->addWidget(picture_);

        const bool rotation = showsRotation(canRotate_, display_.kind, s_.settings.settings().displaysAdvanced);
        // Decides whether the button exists, while makeMoreMenu decides on its own what goes into
        // the menu. The two work from the same facts (rotation, number of displays, whether
        // switching off is refused), so a change to the entries there has to be matched here, or
        // the button may open an empty menu or be missing.
        if (hasMoreMenu(profile.panelControls, rotation, count, !s_.connection.refusal(display_))) {
            auto* more = iconButton(symbol("view-more-symbolic", QStyle::SP_ToolBarHorizontalExtensionButton, secondaryColor(this), this),
                                    AppLocale::localized("More for this display"), "moreMenu", into);
            // The button has no action of its own, so a press opens the menu at once. The style
            // sheet below takes away the small arrow Qt would draw beside the symbol.
            more->setPopupMode(QToolButton::InstantPopup);
            more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
            // The menu is a child of the button, so it goes when a rebuilt header drops the
            // button.
            more->setMenu(makeMoreMenu(more));
            line->addWidget(more);
        }

        page_ = iconButton(symbol("go-next", QStyle::SP_ArrowForward, secondaryColor(this), this),
                           AppLocale::localized("More settings for this display"), "pageButton", into);
        connect(page_, &QToolButton::clicked, this, [this] {
            // The panel makes way for the main window it brings forward.
            if (QWidget* host = window(); host != this && host->windowType() == Qt::Popup) host->hide();
            // The page is addressed by the display's key, not by its id, in the same way as the
            // pictures above.
            if (s_.pages) s_.pages->showMainWindowAt(SidebarSection::display(QString::fromStdString(display_.key)));
        });
        line->addWidget(page_);
    });
    // The buttons on screen: the ones just made are dropped when the header stays.
    picture_ = header_->findChild<QToolButton*>(QStringLiteral("pictureButton"));
    page_ = header_->findChild<QToolButton*>(QStringLiteral("pageButton"));
}

// The menu belongs to the given parent. Its entries depend on the state at this moment, which is
// why it is made again with the header and not kept.
QMenu* DisplayPanelBlock::makeMoreMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("moreMenuItems"));
    const auto& displays = s_.manager.displays();
    if (showsRotation(canRotate_, display_.kind, s_.settings.settings().displaysAdvanced)) {
        QMenu* rotation = menu->addMenu(AppLocale::localized("Rotation"));
        // An action group is exclusive by default, so at most one angle carries the tick. An angle
        // that is not among the four leaves all of them without one.
        auto* group = new QActionGroup(rotation);
        for (int degrees : {0, 90, 180, 270}) {
            QAction* item = rotation->addAction(QStringLiteral("%1°").arg(degrees));
            item->setCheckable(true);
            item->setChecked(display_.rotation == degrees);
            group->addAction(item);
            connect(item, &QAction::triggered, this, [this, degrees] { s_.configuration.setRotation(degrees, display_); });
        }
    }
    // Left out for the display that is main already and for one that mirrors another.
    if (displays.size() >= 2 && !display_.isMain && !display_.mirrorOf) {
        menu->addAction(AppLocale::localized("Make This the Main Display"), this,
                        [this] { s_.configuration.setMain(display_); });
    }
    if (displays.size() >= 2) {
        QMenu* mirror = menu->addMenu(AppLocale::localized("Mirror"));
        auto* group = new QActionGroup(mirror);
        QAction* off = mirror->addAction(AppLocale::localized("Off"));
        off->setCheckable(true);
        // The tick stands on Off when this display mirrors nothing, and otherwise on the entry
        // whose id equals mirrorOf; the group keeps it to one of them.
        off->setChecked(!display_.mirrorOf);
        group->addAction(off);
        connect(off, &QAction::triggered, this, [this] { s_.configuration.setMirror(display_, std::nullopt); });
        for (const DisplayInfo& other : displays) {
            // A display that is itself a mirror is no choice as a source, and neither is this
            // display.
            if (other.id == display_.id || other.mirrorOf) continue;
            QAction* item = mirror->addAction(qs(shownName(other, s_.manager.profile(other))));
            item->setCheckable(true);
            item->setChecked(display_.mirrorOf == other.id);
            group->addAction(item);
            // The id is copied because the handler outlives this loop, and the registry's list may
            // have been replaced by the time of the click; a captured reference to the entry could
            // then point at nothing.
            const DisplayId id = other.id;
            // Looked up again at the click: a display gone by then stops the mirroring.
            connect(item, &QAction::triggered, this,
                    [this, id] { s_.configuration.setMirror(display_, s_.manager.display(id)); });
        }
    }
    // An empty refusal means that switching off is allowed. When there is a reason against it the
    // entry is left out, not greyed.
    if (!s_.connection.refusal(display_)) {
        menu->addSeparator();
        menu->addAction(AppLocale::localized("Switch Off"), this, [this] { s_.connection.disconnect(display_, true); });
    }
    return menu;
}

// ---- Menus row ----

QToolButton* DisplayPanelBlock::menuButton(const QString& title, const char* name, QWidget* parent) {
    // Returns the button with an empty menu, which the caller fills through button->menu(). The
    // menu is the button's child, so both go together when the row is rebuilt.
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFont(captionFont(this));
    auto* menu = new QMenu(button);
    // The list opens on the entry in use, so the arrow keys start from there.
    connect(menu, &QMenu::aboutToShow, menu, [menu] {
        // Of the menus made here only the resolution menu marks an entry as checked, so the others
        // open with no entry picked in advance.
        for (QAction* action : menu->actions())
            if (action->isChecked()) return menu->setActiveAction(action);
    });
    button->setMenu(menu);
    return button;
}

void DisplayPanelBlock::buildMenus() {
    redrawRows(menus_, [this](QWidget* into) {
        auto* line = static_cast<QBoxLayout*>(into->layout());
        const DisplayProfile profile = s_.manager.profile(display_);
        const auto& controls = profile.panelControls;
        const auto modes = s_.modes.modes(display_.id);
        const auto current = s_.modes.current(display_.id);

        // Without a current mode there is nothing to put on the button, so the resolution menu and
        // the rate menu are both left out.
        if (controls.contains(DisplayPanelControl::resolution) && current) {
            QToolButton* button =
                menuButton(qs(DisplayResolution{current->width, current->height, false}.label()), "resolutionMenu", into);
            for (const ResolutionMenuItem& item : resolutionMenuItems(profile.favoriteModes, current, modes)) {
                QAction* action = button->menu()->addAction(qs(item.text));
                // Only the entry in use is checkable. The others cannot pick up a tick by being
                // clicked, so a choice that fails does not leave a false mark.
                action->setCheckable(item.checked);
                action->setChecked(item.checked);
                // The resolution is copied into the handler; the item belongs to a list that is
                // gone once the row is built.
                const DisplayResolution chosen = item.resolution;
                connect(action, &QAction::triggered, this, [this, chosen] {
                    const auto modesNow = s_.modes.modes(display_.id);
                    const auto now = s_.modes.current(display_.id);
                    // Changing the resolution aims to keep the present refresh rate. If no mode is
                    // known by then, or its rate is not a finite number, 60 is used so that the
                    // search has a usable rate.
                    const double rate = now && std::isfinite(now->refreshRate) ? now->refreshRate : 60.0;
                    // The mode is looked for among those offered now. If none fits any longer, the
                    // click changes nothing.
                    if (auto mode = DisplayModes::mode(chosen, rate, modesNow)) s_.modes.set(*mode, display_);
                });
            }
            line->addWidget(button);
        }

        // The rates follow from the current mode and the list of modes. With fewer than two there
        // is nothing to choose, so the button is left out even if the user asked for the control.
        const auto rates = rateMenuItems(current, modes);
        if (controls.contains(DisplayPanelControl::refreshRate) && current && rates.size() >= 2) {
            QToolButton* button = menuButton(QStringLiteral("%1 Hz").arg(current->roundedRate()), "rateMenu", into);
            for (std::int64_t rate : rates) {
                QAction* action = button->menu()->addAction(QStringLiteral("%1 Hz").arg(rate));
                connect(action, &QAction::triggered, this, [this, rate] {
                    // The mode is read again because the resolution may have changed after the
                    // menu was built; the rate is then applied to the mode now in force.
                    const auto now = s_.modes.current(display_.id);
                    if (!now) return;
                    if (auto mode = DisplayModes::mode(*now, rate, s_.modes.modes(display_.id))) s_.modes.set(*mode, display_);
                });
            }
            line->addWidget(button);
        }

        // The input is switched over DDC, so the monitor must answer and DDC must be on in the
        // profile. Unlike the volume row, no check is made that the monitor supports the code.
        if (controls.contains(DisplayPanelControl::input) && s_.ddc.isAvailable(display_.id) && profile.ddc.enabled) {
            QToolButton* button = menuButton(AppLocale::localized("Input"), "inputMenu", into);
            for (const auto& [value, name] : inputMenuItems(profile.inputNames)) {
                QAction* action = button->menu()->addAction(qs(name));
                // A copy of its own for the handler, since the loop's entry no longer exists when
                // the user clicks.
                const std::uint16_t chosen = value;
                connect(action, &QAction::triggered, this, [this, chosen] {
                    // The profile as it is at the click decides the code.
                    const bool lg = s_.manager.profile(display_).ddc.lgInputCode;
                    s_.ddc.set(chosen, lg ? VCPCode::lgInputSource : VCPCode::inputSource, display_);
                });
            }
            line->addWidget(button);
        }

        if (controls.contains(DisplayPanelControl::preset) && s_.manager.features()) {
            const auto presets = s_.manager.features()->presets(display_.id);
            // A display without presets gets no button, as its menu would be empty.
            if (!presets.all.empty()) {
                QToolButton* button = menuButton(AppLocale::localized("Preset"), "presetMenu", into);
                for (const auto& preset : presets.all) {
                    QAction* action = button->menu()->addAction(qs(preset.name));
                    const std::int64_t id = preset.id;
                    connect(action, &QAction::triggered, this,
                            [this, id] { s_.configuration.setPreset(id, display_, 1.5); });
                }
                line->addWidget(button);
            }
        }
        // The stretch takes up the spare width, so the buttons stay together at the leading edge
        // however many are offered.
        line->addStretch(1);
    });
}

// ---- Quick switches ----

void DisplayPanelBlock::buildQuickSwitches() {
    const DisplayProfile profile = s_.manager.profile(display_);
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    // Without an XDR controller the headroom is unknown, and quickSwitches is given no value
    // instead of zero.
    const auto headroom = s_.xdr ? s_.xdr->potentialHeadroom(display_.id) : std::nullopt;
    const auto offered = quickSwitches(display_, profile.panelControls, current, modes, headroom);
    // Capturing by reference is fine for the builder, which is used during this call. The click
    // handlers inside live longer than these locals, so they capture only `this` and read the
    // modes again.
    redrawRows(quick_, [&](QWidget* into) {
        auto* line = static_cast<QBoxLayout*>(into->layout());
        for (DisplayPanelControl control : offered) {
            auto* box = new QCheckBox(into);
            // The raw value is passed with its length, so it does not have to end in a zero byte.
            box->setObjectName(QStringLiteral("quick-") + QString::fromLatin1(rawValue(control).data(),
                                                                              qsizetype(rawValue(control).size())));
            box->setFont(captionFont(this));
            switch (control) {
            case DisplayPanelControl::hiDPI:
                box->setText(AppLocale::localized("HiDPI"));
                box->setChecked(current && current->isHiDPI);
                // clicked comes from the user alone, whereas toggled would also answer to
                // setChecked in code.
                connect(box, &QCheckBox::clicked, this, [this] {
                    const auto now = s_.modes.current(display_.id);
                    if (!now) return;
                    // The switch has no mode of its own: it moves to the counterpart of the
                    // current mode, in whichever direction that lies. With no counterpart nothing
                    // is set, and since the box has already flipped itself, the redraw is what
                    // puts its tick right.
                    if (auto twin = DisplayModes::hiDPITwin(*now, s_.modes.modes(display_.id))) s_.modes.set(*twin, display_);
                    scheduleRedraw(); // shows the mode in force again, whatever happened
                });
                break;
            case DisplayPanelControl::notch:
                box->setText(AppLocale::localized("Notch Area"));
                box->setToolTip(AppLocale::localized("Use the area beside the camera housing"));
                // showsNotch may have no answer for a mode; the box is then left unticked, as it
                // is when no current mode is known.
                box->setChecked(current && DisplayModes::showsNotch(*current, modes).value_or(false));
                // Works as the HiDPI switch does, including the redraw after a click that found no
                // counterpart.
                connect(box, &QCheckBox::clicked, this, [this] {
                    const auto now = s_.modes.current(display_.id);
                    if (!now) return;
                    if (auto twin = DisplayModes::notchTwin(*now, s_.modes.modes(display_.id))) s_.modes.set(*twin, display_);
                    scheduleRedraw();
                });
                break;
            case DisplayPanelControl::xdr:
                box->setText(AppLocale::localized("XDR"));
                box->setToolTip(AppLocale::localized("Let the brightness slider go past 100%"));
                box->setChecked(profile.xdrBoost);
                // Unlike the two switches above, this one passes on the box's new state, because
                // it sets an option and does not look for a matching mode. The tick is drawn from
                // the profile's xdrBoost, so the redraw shows what was stored.
                connect(box, &QCheckBox::clicked, this, [this](bool on) {
                    if (s_.xdr) s_.xdr->setEnabled(on, display_);
                    scheduleRedraw();
                });
                break;
            default: break;
            }
            line->addWidget(box);
        }
        line->addStretch(1);
    });
    // An empty row is hidden, as the column would otherwise keep its spacing of 7 below the menus.
    // The test uses the offered list, because the row's layout holds a stretch even without
    // switches.
    quick_->setVisible(!offered.empty());
}

} // namespace vistrel
