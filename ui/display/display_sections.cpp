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
#include <cmath>

#include "core/model/edid.hpp"
#include "services/brightness/brightness_controller.hpp"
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
#include "ui/tools/scaling_section.hpp"

namespace vistrel {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Names the widgets of a resolution's row in the list.
QString resolutionKey(const DisplayResolution& r) {
    return QStringLiteral("%1x%2%3").arg(r.width).arg(r.height).arg(r.isHiDPI ? "h" : "");
}

QGroupBox* section(const char* title, const char* name, QWidget* parent) {
    auto* box = new QGroupBox(AppLocale::localized(title), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* valueLabel(const QString& text, QWidget* parent, bool mono = false) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (mono) label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

QCheckBox* toggle(const QString& text, const char* name, bool on, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(on);
    return box;
}

const char* panelControlTitle(DisplayPanelControl control) {
    switch (control) {
    case DisplayPanelControl::brightness: return QT_TRANSLATE_NOOP("Vistrel", "Brightness");
    case DisplayPanelControl::volume: return QT_TRANSLATE_NOOP("Vistrel", "Volume");
    case DisplayPanelControl::resolution: return QT_TRANSLATE_NOOP("Vistrel", "Resolution");
    case DisplayPanelControl::refreshRate: return QT_TRANSLATE_NOOP("Vistrel", "Refresh rate");
    case DisplayPanelControl::input: return QT_TRANSLATE_NOOP("Vistrel", "Input");
    case DisplayPanelControl::preset: return QT_TRANSLATE_NOOP("Vistrel", "Reference preset");
    case DisplayPanelControl::hiDPI: return QT_TRANSLATE_NOOP("Vistrel", "HiDPI switch");
    case DisplayPanelControl::notch: return QT_TRANSLATE_NOOP("Vistrel", "Notch area switch");
    case DisplayPanelControl::xdr: return QT_TRANSLATE_NOOP("Vistrel", "XDR switch");
    case DisplayPanelControl::more:
        return QT_TRANSLATE_NOOP("Vistrel", "Menu with rotation, main display, mirror and switch off");
    }
    return "";
}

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
    name_->setAlignment(Qt::AlignRight);
    name_->setPlaceholderText(qs(display_.systemName));
    name_->setAccessibleName(AppLocale::localized("Name"));
    connect(name_, &QLineEdit::returnPressed, this, &DisplaySections::rename);
    overviewLayout->addRow(AppLocale::localized("Name"), name_);
    overviewRows_ = makeRowsContainer(overview_, true);
    overviewLayout->addRow(overviewRows_);
    column_->addWidget(overview_);

    // 2. Brightness: the slider follows the controller by itself.
    brightnessBox_ = section(QT_TRANSLATE_NOOP("Vistrel", "Brightness"), "brightnessSection", this);
    auto* brightnessLayout = new QVBoxLayout(brightnessBox_);
    slider_ = new BrightnessSlider(display_, s_.manager, s_.brightness, s_.xdr, s_.headroom, brightnessBox_,
                                   s_.extendedNits);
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
    if (placed.scaling && s_.overrides && ScalingSection::shows(display_, *s_.overrides)) {
        scaling_ = new ScalingSection(display_, *s_.overrides, this);
        column_->addWidget(scaling_);
    }
    if (placed.ddc) {
        ddcSection_ = new DDCSection(display_, false, s_.manager, s_.ddc, s_.ddcService, s_.settings, this);
        column_->addWidget(ddcSection_);
    }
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

    whenShown_ = new RedrawWhenShown(this, [this] { redraw(); });
    connect(&s_.manager, &DisplayManager::displaysChanged, this, [this] {
        // The page follows its display by key; back with another identifier, it loads again.
        if (auto now = s_.manager.display(std::string_view(display_.key))) {
            const bool reload = now->id != display_.id;
            display_ = *now;
            slider_->setDisplay(display_);
            if (reload) load();
        }
        scheduleRedraw();
    });
    connect(&s_.manager, &DisplayManager::profilesChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.modes, &ModeController::revisionChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.settings, &SettingsViewModel::settingsChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.ddc, &DDCController::availableChanged, this, &DisplaySections::scheduleRedraw);
    connect(&s_.brightness, &BrightnessController::lockedChanged, this, &DisplaySections::scheduleRedraw);
    // A compositing manager came or went: the methods offered change.
    connect(&s_.brightness, &BrightnessController::methodsChanged, this, &DisplaySections::scheduleRedraw);

    load();
}

std::size_t DisplaySections::displayCount() const { return s_.manager.displays().size(); }

void DisplaySections::load() {
    const DisplayProfile profile = s_.manager.profile(display_);
    name_->setText(profile.name ? qs(*profile.name) : QString());
    const auto& apis = *s_.manager.features();
    presets_ = apis.presets(display_.id);
    customProfile_ = s_.configuration.customProfile(display_.id);
    hdr_ = apis.hasHDRModes(display_.id) ? apis.prefersHDR(display_.id) : std::nullopt;
    canRotate_ = apis.canRotate(display_.id);
    if (profiles_.empty()) profiles_ = s_.configuration.installedProfiles();
    // The EDID the monitor's port gives, else the one the system read from the output.
    edid_ = s_.ddc.edid(display_);
    if (!edid_) {
        if (auto facts = apis.facts(display_.id); facts && !facts->edid.empty()) edid_ = facts->edid;
    }
    if (built_) whenShown_->request();
    else redraw();
}

void DisplaySections::rename() {
    const auto stored = storedName(name_->text().toStdString(), display_.systemName);
    s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.name = stored; });
}

void DisplaySections::scheduleRedraw() {
    // A page that is not on screen does no work: it redraws once when it is shown.
    if (!isVisible()) {
        whenShown_->request();
        return;
    }
    if (redrawPending_) return;
    redrawPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            redrawPending_ = false;
            whenShown_->request();
        },
        Qt::QueuedConnection);
}

void DisplaySections::redraw() {
    // Not under a slider the user holds or a list the user has open: either would close.
    const auto sliders = findChildren<QSlider*>();
    const auto pickers = findChildren<QComboBox*>();
    if (std::any_of(sliders.begin(), sliders.end(), [](QSlider* s) { return s->isSliderDown(); }) ||
        std::any_of(pickers.begin(), pickers.end(), [](QComboBox* c) { return c->view() && c->view()->isVisible(); })) {
        redrawPending_ = true;
        QTimer::singleShot(150, this, [this] { redraw(); });
        return;
    }
    redrawPending_ = false;
    built_ = true;
    ++redraws_;
    buildOverview();
    buildBrightness();
    buildResolution();
    buildColor();
    buildPanel();
    buildInfo();
    const auto headroom = s_.headroom ? s_.headroom(display_.id) : std::nullopt;
    const PageSections shown = pageSections(display_, displayCount(), headroom);
    if (connection_) connection_->setVisible(shown.connection);
    if (extended_) extended_->setVisible(shown.xdr);
    emit redrawn();
}

void DisplaySections::placeAfterBrightness(QWidget* section) {
    if (extended_) {
        column_->removeWidget(extended_);
        extended_->deleteLater();
    }
    extended_ = section;
    column_->insertWidget(column_->indexOf(brightnessBox_) + 1, section);
    const auto headroom = s_.headroom ? s_.headroom(display_.id) : std::nullopt;
    section->setVisible(pageSections(display_, displayCount(), headroom).xdr);
}

QStringList DisplaySections::sectionTitles() const {
    QStringList titles;
    for (int i = 0; i < column_->count(); ++i) {
        QWidget* w = column_->itemAt(i)->widget();
        if (!w || w->isHidden()) continue;
        if (auto* box = qobject_cast<QGroupBox*>(w)) titles << box->title();
        else if (auto* inner = w->findChild<QGroupBox*>()) titles << inner->title();
        else titles << w->objectName();
    }
    return titles;
}

// ---- Overview ----

void DisplaySections::buildOverview() {
    redrawRows(overviewRows_, [this](QWidget* into) {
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
        if (displays.size() < 2) return;
        if (display_.isMain) {
            auto* check = new QLabel(parent);
            check->setObjectName(QStringLiteral("mainCheck"));
            check->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            check->setPixmap(themedIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, this).pixmap(16, 16));
            form->addRow(AppLocale::localized("Main display"), check);
        } else if (!display_.mirrorOf) {
            auto* make = new QPushButton(AppLocale::localized("Make This the Main Display"), parent);
            make->setObjectName(QStringLiteral("makeMain"));
            connect(make, &QPushButton::clicked, this, [this] { s_.configuration.setMain(display_); });
            form->addRow(QString(), make);
        }
        auto* mirror = new QComboBox(parent);
        mirror->setObjectName(QStringLiteral("mirror"));
        mirror->addItem(AppLocale::localized("Off"), QVariant());
        for (const auto& other : displays) {
            if (other.id == display_.id || other.mirrorOf) continue;
            mirror->addItem(qs(shownName(other, s_.manager.profile(other))), QVariant::fromValue(other.id));
        }
        mirror->setCurrentIndex(display_.mirrorOf ? mirror->findData(QVariant::fromValue(*display_.mirrorOf)) : 0);
        connect(mirror, &QComboBox::activated, this, [this, mirror](int index) {
            const QVariant data = mirror->itemData(index);
            std::optional<DisplayInfo> target;
            if (data.isValid()) target = s_.manager.display(data.value<std::uint32_t>());
            s_.configuration.setMirror(display_, target);
        });
        form->addRow(AppLocale::localized("Mirror"), mirror);
    });
}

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
        if (chosen < 0) chosen = picker->findData(static_cast<int>(s_.brightness.method(display_)));
        picker->setCurrentIndex(chosen);
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const auto method = static_cast<BrightnessMethod>(picker->itemData(index).toInt());
            // The old method leaves nothing behind.
            s_.brightness.clearSoftware(display_);
            s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.brightnessMethod = method; });
        });
        form->addRow(AppLocale::localized("Change it through"), picker);
        const BrightnessMethod effective = s_.brightness.method(display_);
        if (effective == BrightnessMethod::ddc) {
            auto* combined = toggle(AppLocale::localized("Go on dimming below the monitor's lowest brightness"), "combined",
                                    profile.combinedBrightness, parent);
            connect(combined, &QCheckBox::toggled, this, [this](bool on) {
                s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.combinedBrightness = on; });
            });
            form->addRow(combined);
        }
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

// ---- Resolution ----

void DisplaySections::useResolution(const DisplayResolution& resolution) {
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    if (auto mode = modeToUse(resolution, current, modes)) s_.modes.set(*mode, display_);
}

void DisplaySections::flipShowAll() {
    showAllModes_ = !showAllModes_;
    search_->clear();
    redraw();
}

void DisplaySections::buildResolution() {
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    redrawRows(resolutionRows_, [&](QWidget* into) {
        auto* column = static_cast<QVBoxLayout*>(into->layout());
        QWidget* parent = into;

        // The slider over the resolutions of the current shape; the mode changes on release.
        if (current) {
            if (auto stops = sliderStops(*current, modes)) {
                auto* line = new QHBoxLayout();
                line->setSpacing(10);
                auto* small = new QLabel(parent);
                setSymbol(small, "format-font-size-more", u"A\u207a");
                line->addWidget(small);
                auto* slider = new QSlider(Qt::Horizontal, parent);
                slider->setObjectName(QStringLiteral("resolutionSlider"));
                slider->setAccessibleName(AppLocale::localized("Resolution"));
                slider->setRange(0, static_cast<int>(stops->stops.size()) - 1);
                slider->setPageStep(1);
                slider->setValue(static_cast<int>(stops->resting));
                line->addWidget(slider, 1);
                auto* large = new QLabel(parent);
                setSymbol(large, "zoom-fit-best", u"\u2922");
                line->addWidget(large);
                auto* label = valueLabel(qs(stops->stops[stops->resting].label()), parent, true);
                label->setObjectName(QStringLiteral("resolutionSliderLabel"));
                label->setMinimumWidth(96);
                line->addWidget(label);
                column->addLayout(line);
                // The stops and the resting place are read when the slider acts: the row
                // stays on screen from one mode to the next.
                auto stopsNow = [this]() -> std::optional<SliderStops> {
                    const auto now = s_.modes.current(display_.id);
                    return now ? sliderStops(*now, s_.modes.modes(display_.id)) : std::nullopt;
                };
                auto release = [this, slider, stopsNow] {
                    const auto now = stopsNow();
                    if (!now) return;
                    const DisplayResolution chosen = now->stops[stopIndex(slider->value(), now->stops.size())];
                    if (chosen != now->stops[now->resting]) useResolution(chosen);
                };
                auto follow = [label, stopsNow](int v) {
                    if (const auto now = stopsNow()) label->setText(qs(now->stops[stopIndex(v, now->stops.size())].label()));
                };
                connect(slider, &QSlider::sliderMoved, label, follow);
                connect(slider, &QSlider::sliderReleased, this, release);
                // Keys move it one step at a time, each step a release.
                connect(slider, &QSlider::valueChanged, this, [slider, release, follow](int v) {
                    follow(v);
                    if (!slider->isSliderDown()) release();
                });
            }
        }

        auto* form = new QFormLayout();
        form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
        column->addLayout(form);
        if (current) {
            const auto rates = DisplayModes::refreshRates(current->resolution(), modes);
            if (rates.size() >= 2) {
                auto* picker = new QComboBox(parent);
                picker->setObjectName(QStringLiteral("refreshRate"));
                for (std::int64_t rate : rates) {
                    const auto at = DisplayModes::mode(*current, rate, modes);
                    picker->addItem(at && at->isProMotion ? QStringLiteral("ProMotion") : QStringLiteral("%1 Hz").arg(rate),
                                    QVariant::fromValue(rate));
                }
                const auto selected = roundedWhole(current->refreshRate);
                picker->setCurrentIndex(selected ? picker->findData(QVariant::fromValue(*selected)) : -1);
                connect(picker, &QComboBox::activated, this, [this, picker](int index) {
                    const auto rate = picker->itemData(index).value<std::int64_t>();
                    const auto modesNow = s_.modes.modes(display_.id);
                    if (auto now = s_.modes.current(display_.id)) {
                        if (auto mode = DisplayModes::mode(*now, rate, modesNow)) s_.modes.set(*mode, display_);
                    }
                });
                form->addRow(AppLocale::localized("Refresh rate"), picker);
            }
            if (auto twin = DisplayModes::notchTwin(*current, modes)) {
                auto* notch = toggle(AppLocale::localized("Use the area beside the camera housing"), "notch", twin->height < current->height,
                                     parent);
                connect(notch, &QCheckBox::toggled, this, [this] {
                    const auto modesNow = s_.modes.modes(display_.id);
                    if (auto now = s_.modes.current(display_.id))
                        if (auto t = DisplayModes::notchTwin(*now, modesNow)) s_.modes.set(*t, display_);
                });
                form->addRow(notch);
            }
            const DisplayResolution other{current->width, current->height, !current->isHiDPI};
            const double nearRate = std::isfinite(current->refreshRate) ? current->refreshRate : 60.0;
            if (DisplayModes::mode(other, nearRate, modes)) {
                auto* hidpi = toggle(QStringLiteral("HiDPI"), "hidpi", current->isHiDPI, parent);
                connect(hidpi, &QCheckBox::toggled, this, [this] {
                    const auto modesNow = s_.modes.modes(display_.id);
                    if (auto now = s_.modes.current(display_.id)) {
                        const DisplayResolution flipped{now->width, now->height, !now->isHiDPI};
                        const double rate = std::isfinite(now->refreshRate) ? now->refreshRate : 60.0;
                        if (auto m = DisplayModes::mode(flipped, rate, modesNow)) s_.modes.set(*m, display_);
                    }
                });
                form->addRow(hidpi);
            }
        }
        if (canRotate_ && (display_.kind != DisplayKind::builtIn || s_.settings.settings().displaysAdvanced)) {
            auto* rotation = new QComboBox(parent);
            rotation->setObjectName(QStringLiteral("rotation"));
            for (int degrees : {0, 90, 180, 270}) rotation->addItem(QStringLiteral("%1°").arg(degrees), degrees);
            rotation->setCurrentIndex(rotation->findData(display_.rotation));
            connect(rotation, &QComboBox::activated, this, [this, rotation](int index) {
                s_.configuration.setRotation(rotation->itemData(index).toInt(), display_);
            });
            form->addRow(AppLocale::localized("Rotation"), rotation);
        }

        // Buttons that make things as big as on each other display.
        if (current) {
            const auto& apis = *s_.manager.features();
            const auto mine = apis.facts(display_.id);
            const double myWidth = mine && mine->sizeMillimeters ? mine->sizeMillimeters->width : 0;
            int n = 0;
            for (const auto& other : s_.manager.displays()) {
                if (other.id == display_.id || other.mirrorOf) continue;
                const auto facts = apis.facts(other.id);
                const double otherMm = facts && facts->sizeMillimeters ? facts->sizeMillimeters->width : 0;
                const auto target = textSizeTarget(other.bounds.width, otherMm, myWidth, *current, modes);
                if (!target) continue;
                auto* button = new QPushButton(AppLocale::localized("Make Things as Big as on %1: %2")
                                                   .arg(qs(shownName(other, s_.manager.profile(other))),
                                                        qs(target->label())),
                                               parent);
                button->setObjectName(QStringLiteral("textSize%1").arg(n++));
                // The target rides on the button, which may stay while the target changes.
                button->setProperty("targetWidth", QVariant::fromValue(target->width));
                button->setProperty("targetHeight", QVariant::fromValue(target->height));
                button->setProperty("targetHiDPI", target->isHiDPI);
                connect(button, &QPushButton::clicked, this, [this, button] {
                    useResolution(DisplayResolution{button->property("targetWidth").value<std::int64_t>(),
                                                    button->property("targetHeight").value<std::int64_t>(),
                                                    button->property("targetHiDPI").toBool()});
                });
                auto* line = new QHBoxLayout();
                line->addWidget(button);
                line->addStretch(1);
                column->addLayout(line);
            }
        }
    });
    // The list's rows stay as long as the same resolutions are listed: a mode change only
    // moves the check mark and the stars, without making the rows again.
    const DisplayProfile profile = s_.manager.profile(display_);
    const auto listed = listedResolutions(modes, profile.favoriteModes, showAllModes_, search_->text().toStdString());
    QString signature = AppLocale::localized("Use") + QLatin1Char('|') + AppLocale::localized("Native");
    if (profile.favoriteModes.empty() && !showAllModes_) signature += QStringLiteral("|none");
    for (const DisplayResolution& r : listed) {
        const bool native = std::any_of(modes.begin(), modes.end(),
                                        [&](const DisplayModeInfo& m) { return m.isNative && m.resolution() == r; });
        signature += QStringLiteral("|%1").arg(resolutionKey(r)) + (native ? QStringLiteral("n") : QString());
    }
    if (listRows_->property("listed").toString() == signature) {
        markResolutionList(listed, current);
    } else {
        redrawRows(listRows_, [this](QWidget* into) { buildResolutionList(into); });
        listRows_->setProperty("listed", signature);
    }

    search_->setVisible(showAllModes_);
    showAll_->setText(showAllModes_ ? AppLocale::localized("Show Favorites Only")
                                    : AppLocale::localized("Show All %1 Resolutions")
                                          .arg(DisplayModes::resolutions(modes).size()));
}

void DisplaySections::markResolutionList(const std::vector<DisplayResolution>& listed,
                                         const std::optional<DisplayModeInfo>& current) {
    for (const DisplayResolution& r : listed) {
        const QString key = resolutionKey(r);
        const bool inUse = current && current->resolution() == r;
        if (auto* check = listRows_->findChild<QLabel*>(QStringLiteral("current-") + key)) check->setVisible(inUse);
        if (auto* use = listRows_->findChild<QPushButton*>(QStringLiteral("use-") + key)) use->setVisible(!inUse);
        auto* star = listRows_->findChild<QToolButton*>(QStringLiteral("star-") + key);
        const bool favorite = s_.modes.isFavorite(r, display_);
        if (star && star->isChecked() != favorite) {
            star->setChecked(favorite);
            star->setIcon(favoriteIcon(favorite));
        }
    }
}

QIcon DisplaySections::favoriteIcon(bool favorite) const {
    return favorite ? themedIcon("starred-symbolic", QStyle::SP_DialogYesButton, this)
                    : themedIcon("non-starred-symbolic", QStyle::SP_DialogNoButton, this);
}

void DisplaySections::buildResolutionList(QWidget* into) {
    auto* column = static_cast<QVBoxLayout*>(into->layout());
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    const DisplayProfile profile = s_.manager.profile(display_);
    if (profile.favoriteModes.empty() && !showAllModes_) return;
    QWidget* parent = into;
    int n = 0;
    for (const DisplayResolution& r : listedResolutions(modes, profile.favoriteModes, showAllModes_,
                                                        search_->text().toStdString())) {
        auto* line = new QHBoxLayout();
        const QString key = resolutionKey(r);
        auto* star = new QToolButton(parent);
        star->setObjectName(QStringLiteral("star-") + key);
        star->setAutoRaise(true);
        const bool favorite = s_.modes.isFavorite(r, display_);
        star->setIcon(favoriteIcon(favorite));
        star->setCheckable(true);
        star->setChecked(favorite);
        star->setToolTip(AppLocale::localized("Favorite"));
        star->setAccessibleName(AppLocale::localized("Favorite"));
        connect(star, &QToolButton::clicked, this, [this, r] { s_.modes.toggleFavorite(r, display_); });
        line->addWidget(star);
        auto* label = new QLabel(qs(r.label()), parent);
        label->setObjectName(QStringLiteral("label-") + key);
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        line->addWidget(label);
        if (r.isHiDPI) {
            auto* badge = new QLabel(QStringLiteral("HiDPI"), parent);
            badge->setStyleSheet(QStringLiteral("QLabel { border-radius: 6px; padding: 1px 5px; "
                                                "background: palette(midlight); font-size: 8pt; }"));
            line->addWidget(badge);
        }
        const bool native = std::any_of(modes.begin(), modes.end(), [&](const DisplayModeInfo& m) {
            return m.isNative && m.resolution() == r;
        });
        if (native) line->addWidget(secondaryLabel(AppLocale::localized("Native"), true, parent));
        line->addStretch(1);
        // Both the check mark and "Use" are in every row, one of them shown: the rows stay
        // in place when the current mode moves from one to another.
        const bool inUse = current && current->resolution() == r;
        auto* check = new QLabel(parent);
        check->setObjectName(QStringLiteral("current-") + key);
        check->setPixmap(themedIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, this).pixmap(16, 16));
        check->setVisible(inUse);
        line->addWidget(check);
        auto* use = new QPushButton(AppLocale::localized("Use"), parent);
        use->setObjectName(QStringLiteral("use-") + key);
        connect(use, &QPushButton::clicked, this, [this, r] { useResolution(r); });
        use->setVisible(!inUse);
        line->addWidget(use);
        column->addLayout(line);
        ++n;
    }
}

// ---- Color ----

void DisplaySections::buildColor() {
    const bool software = isSoftwareOnly(display_.kind);
    // A picker with only "The display's own" could choose nothing (X11 assigns no profiles):
    // it is offered where profiles are installed, or one is assigned.
    const bool offersProfiles = !profiles_.empty() || customProfile_.has_value();
    const auto dithering = s_.manager.features()->dithering(display_.identity.location);
    color_->setVisible(
        colorSectionShows(display_.kind, !presets_.all.empty(), hdr_.has_value(), offersProfiles, dithering.has_value()));
    redrawRows(colorRows_, [&](QWidget* into) {
        auto* form = static_cast<QFormLayout*>(into->layout());
        QWidget* parent = into;
        if (!presets_.all.empty()) {
            auto* picker = new QComboBox(parent);
            picker->setObjectName(QStringLiteral("preset"));
            for (const auto& p : presets_.all) picker->addItem(qs(p.name), QVariant::fromValue(p.id));
            picker->setCurrentIndex(presets_.active ? picker->findData(QVariant::fromValue(*presets_.active)) : -1);
            connect(picker, &QComboBox::activated, this, [this, picker](int index) {
                const auto id = picker->itemData(index).value<std::int64_t>();
                s_.configuration.setPreset(id, display_, 1.5);
                presets_.active = id;
                scheduleRedraw();
            });
            form->addRow(AppLocale::localized("Reference preset"), picker);
        }
        if (hdr_) {
            auto* hdr = toggle(QStringLiteral("HDR"), "hdr", *hdr_, parent);
            connect(hdr, &QCheckBox::toggled, this, [this](bool on) {
                s_.configuration.setHDR(on, display_);
                hdr_ = on;
            });
            form->addRow(hdr);
        }
        if (software) return;
        if (offersProfiles) {
            auto* profile = new QComboBox(parent);
            profile->setObjectName(QStringLiteral("colorProfile"));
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
            const bool on = *dithering && !s_.manager.profile(display_).ditheringOff;
            auto* dither = toggle(AppLocale::localized("Dithering"), "dithering", on, parent);
            connect(dither, &QCheckBox::toggled, this, [this](bool v) {
                // Recorded only when the panel took it, so the switch never shows a state
                // the panel is not in.
                if (s_.manager.features()->setDithering(v, display_.identity.location))
                    s_.manager.updateProfile(display_, [&](DisplayProfile& p) { p.ditheringOff = !v; });
                scheduleRedraw();
            });
            form->addRow(dither);
            form->addRow(secondaryLabel(AppLocale::localized("The display mixes neighbouring colors over time to show shades it hasn't "
                                           "got. Off, gradients band a little more; some eyes find it calmer."),
                                        true, parent));
        }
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

// ---- In the Menu Bar Panel ----

void DisplaySections::buildPanel() {
    redrawRows(panelRows_, [this](QWidget* into) {
        auto* column = static_cast<QVBoxLayout*>(into->layout());
        const auto controls = s_.manager.profile(display_).panelControls;
        for (DisplayPanelControl control : kAllDisplayPanelControls) {
            const std::string name = std::string("panel-") + std::string(rawValue(control));
            auto* box = toggle(AppLocale::localized(panelControlTitle(control)), name.c_str(), controls.contains(control), into);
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

// ---- Information ----

void DisplaySections::buildInfo() {
    const auto modes = s_.modes.modes(display_.id);
    redrawRows(infoRows_, [&](QWidget* into) {
        auto* form = static_cast<QFormLayout*>(into->layout());
        QWidget* parent = into;
        const auto parsed = edid_ ? EDID::parse(std::span<const std::uint8_t>(*edid_)) : std::nullopt;
        form->addRow(AppLocale::localized("Reported name"), valueLabel(qs(display_.systemName), parent));
        auto* maker = valueLabel(qs(makerAndModel(display_.identity, parsed)), parent, true);
        maker->setObjectName(QStringLiteral("maker"));
        form->addRow(AppLocale::localized("Maker and model"), maker);
        if (auto made = madeText(display_.identity)) {
            QString text = qs(*made);
            if (display_.identity.week >= 1)
                text = AppLocale::localized("%1, week %2").arg(display_.identity.year).arg(display_.identity.week);
            form->addRow(AppLocale::localized("Made"), valueLabel(text, parent));
        }
        // The physical size the system reports (RandR's millimetres), else the
        // information dictionary's.
        const auto& apis = *s_.manager.features();
        std::optional<std::string> size;
        if (auto facts = apis.facts(display_.id); facts && facts->sizeMillimeters)
            size = sizeText(facts->sizeMillimeters->width, facts->sizeMillimeters->height);
        if (!size) {
            const auto info = apis.info(display_.id);
            const auto w = info.find("DisplayHorizontalImageSize");
            const auto h = info.find("DisplayVerticalImageSize");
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
        if (showSerial_) {
            auto* serial = valueLabel(qs(serialText(display_.identity)), parent, true);
            serial->setObjectName(QStringLiteral("serial"));
            serial->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            form->addRow(AppLocale::localized("Serial number"), serial);
        } else {
            auto* show = new QPushButton(AppLocale::localized("Show"), parent);
            show->setObjectName(QStringLiteral("showSerial"));
            connect(show, &QPushButton::clicked, this, [this] {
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

void DisplaySections::exportEDID() {
    if (!edid_) return;
    const std::vector<std::uint8_t> bytes = *edid_; // as read when the page loaded
    const QString suggested = qs(edidFileName(display_.systemName));
    QString path;
    if (s_.chooseExportFile) {
        path = s_.chooseExportFile(this, suggested);
    } else {
        path = QFileDialog::getSaveFileName(this, AppLocale::localized("Export EDID…"), QDir::home().filePath(suggested));
    }
    if (path.isEmpty()) return;
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
                             static_cast<qint64>(bytes.size()) &&
                         file.flush();
    exportError_->setVisible(!written);
}

} // namespace vistrel
