/*
 * Makes virtual screens and edits the stored ones. An editor is tied to its screen by id: the
 * controls for stored values go through edit(), which changes a copy, passes it to the
 * controller's update() and shows what is stored afterwards. The page builds a new screen from a
 * template or from a display's native mode, and addNew() completes it before the controller gets
 * it. Signals of the controller, the displays and the settings lead back to refresh() by
 * refreshLater(). refresh() blocks the signals of the boxes and buttons it sets, as their handlers
 * would otherwise write the shown value back.
 */
#include "ui/pictures/virtual_screens_page.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/editor_list.hpp"
#include "ui/common/section_style.hpp"
#include "ui/pictures/confirm_delete.hpp"

namespace vistrel {

// ---- one screen ----

VirtualScreenSection::VirtualScreenSection(Uuid id, VirtualScreenController& controller, QWidget* parent)
    : QGroupBox(parent), id_(id), controller_(controller) {
    setObjectName(QStringLiteral("virtualScreen"));
    auto* form = new QFormLayout(this);

    connected_ = new QCheckBox(this);
    connected_->setObjectName(QStringLiteral("connected"));
    form->addRow(connected_);
    // Being connected is not edited as a field of the stored screen, so this goes to
    // setConnected() and not through edit(). The later refresh sets the box from connected(),
    // which unticks it again if the screen did not come up.
    QObject::connect(connected_, &QCheckBox::toggled, this, [this](bool on) {
        controller_.setConnected(on, id_);
        refreshLater(this);
    });

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    nameTitle_ = new QLabel(this);
    nameTitle_->setBuddy(name_);
    form->addRow(nameTitle_, name_);
    QObject::connect(name_, &QLineEdit::returnPressed, this, &VirtualScreenSection::submitName);

    auto* size = new QHBoxLayout();
    size->setSpacing(4);
    width_ = new QLineEdit(this);
    width_->setObjectName(QStringLiteral("width"));
    height_ = new QLineEdit(this);
    height_->setObjectName(QStringLiteral("height"));
    // Return in either field submits both, because applySize() takes width and height as a pair.
    for (QLineEdit* field : {width_, height_}) {
        field->setFixedWidth(64);
        field->setAlignment(Qt::AlignRight);
        QObject::connect(field, &QLineEdit::returnPressed, this, &VirtualScreenSection::applySize);
    }
    size->addWidget(width_);
    size->addWidget(new QLabel(QStringLiteral("\u00D7"), this));
    size->addWidget(height_);
    size->addStretch(1);
    sizeTitle_ = new QLabel(this);
    sizeTitle_->setBuddy(width_);
    form->addRow(sizeTitle_, size);

    hiDPI_ = new QCheckBox(this);
    hiDPI_->setObjectName(QStringLiteral("hiDPI"));
    form->addRow(hiDPI_);
    QObject::connect(hiDPI_, &QCheckBox::toggled, this, [this](bool on) { edit([on](VirtualScreen& s) { s.hiDPI = on; }); });

    auto* rates = new QHBoxLayout();
    rates->setSpacing(6);
    for (std::size_t i = 0; i < kOfferedRates.size(); ++i) {
        auto* button = new QPushButton(QString::number(kOfferedRates[i]), this);
        button->setObjectName(QStringLiteral("rate%1").arg(kOfferedRates[i]));
        button->setCheckable(true);
        rates->addWidget(button);
        rates_[i] = button;
        // The handler runs long after the loop, so it captures the rate by value; i is gone by
        // then.
        const std::int64_t rate = kOfferedRates[i];
        QObject::connect(button, &QPushButton::toggled, this, [this, rate](bool on) {
            edit([rate, on](VirtualScreen& s) { s.refreshRates = toggledRates(s.refreshRates, rate, on); });
        });
    }
    rates->addStretch(1);
    ratesTitle_ = new QLabel(this);
    ratesTitle_->setBuddy(rates_[0]);
    form->addRow(ratesTitle_, rates);

    hdr_ = new QCheckBox(this);
    hdr_->setObjectName(QStringLiteral("hdr"));
    form->addRow(hdr_);
    QObject::connect(hdr_, &QCheckBox::toggled, this, [this](bool on) { edit([on](VirtualScreen& s) { s.hdr = on; }); });
    hdrNoteText_ = secondaryLabel(QString(), false, this);
    hdrNote_ = symbolRow(this, themedIcon("applications-science", QStyle::SP_MessageBoxInformation, this), hdrNoteText_);
    hdrNote_->setObjectName(QStringLiteral("hdrNote"));
    form->addRow(hdrNote_);

    auto* bottom = new QHBoxLayout();
    connectedNote_ = secondaryLabel(QString(), true, this);
    connectedNote_->setObjectName(QStringLiteral("connectedNote"));
    bottom->addWidget(connectedNote_, 1);
    delete_ = confirmedDeleteButton(this, QT_TRANSLATE_NOOP("Vistrel", "Delete this virtual screen?"),
                                    [this] { controller_.remove(id_); });
    bottom->addWidget(delete_, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(bottom);

    retranslate();
}

void VirtualScreenSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QGroupBox::changeEvent(event);
}

// The note with the display number is not set here, as its text depends on the connection; the
// refresh() at the end writes it in the new language.
void VirtualScreenSection::retranslate() {
    connected_->setText(AppLocale::localized("Connected"));
    nameTitle_->setText(AppLocale::localized("Name"));
    name_->setPlaceholderText(AppLocale::localized("Name"));
    sizeTitle_->setText(AppLocale::localized("Size in pixels"));
    width_->setPlaceholderText(AppLocale::localized("Width"));
    width_->setAccessibleName(AppLocale::localized("Width"));
    height_->setPlaceholderText(AppLocale::localized("Height"));
    height_->setAccessibleName(AppLocale::localized("Height"));
    hiDPI_->setText(AppLocale::localized("HiDPI"));
    ratesTitle_->setText(AppLocale::localized("Refresh rates"));
    hdr_->setText(AppLocale::localized("HDR"));
    hdrNoteText_->setText(AppLocale::localized(
        "Experimental: the system is told the screen is HDR, with no way here to check that it took it."));
    delete_->setText(AppLocale::localized("Delete\u2026"));
    refresh();
}

// Returns a copy, found by id, or nothing once the screen has been removed; refresh() and edit()
// then do nothing.
std::optional<VirtualScreen> VirtualScreenSection::stored() const {
    for (const auto& s : controller_.screens())
        if (s.id == id_) return s;
    return std::nullopt;
}

// Overwrites what is typed in the name and size fields and remembers in shown_ the screen they
// were filled from. setText() does not emit returnPressed, so nothing is submitted by it.
void VirtualScreenSection::fillFields(const VirtualScreen& screen) {
    shown_ = screen;
    name_->setText(QString::fromStdString(screen.name));
    width_->setText(QString::number(screen.pixelWidth));
    height_->setText(QString::number(screen.pixelHeight));
}

void VirtualScreenSection::refresh() {
    const auto screen = stored();
    if (!screen) return;
    setTitle(QString::fromStdString(screen->name));
    // The fields are refilled only when the stored screen differs from the one last filled in.
    // With 1920 stored and 25 typed so far, a refresh after a display change keeps the 25; a
    // change to the stored screen replaces it.
    if (!shown_ || *shown_ != *screen) fillFields(*screen);

    const auto& connected = controller_.connected();
    const auto display = connected.find(id_);
    {
        // setChecked() emits toggled when the state changes. Without the blockers a refresh would
        // call setConnected() or edit(), and both handlers ask for another refresh.
        const QSignalBlocker a(connected_), b(hiDPI_), c(hdr_);
        connected_->setChecked(display != connected.end());
        hiDPI_->setChecked(screen->hiDPI);
        hdr_->setChecked(screen->hdr);
    }
    for (std::size_t i = 0; i < rates_.size(); ++i) {
        const QSignalBlocker block(rates_[i]);
        const auto& list = screen->refreshRates;
        // A stored rate that is not among the offered ones lights no button but stays in the list.
        rates_[i]->setChecked(std::find(list.begin(), list.end(), kOfferedRates[i]) != list.end());
    }
    hdrNote_->setVisible(screen->hdr);
    if (display != connected.end()) {
        connectedNote_->setText(
            AppLocale::localized("Connected as display %1. Its resolution and place are set like any other display's.")
                .arg(display->second));
    } else {
        connectedNote_->clear();
    }
}

// Starts from the screen stored now, not from what the editor last showed, so changes made
// elsewhere are kept. The refill at the end also drops text typed without Return: ticking HDR
// while a new width is half typed brings the stored width back.
void VirtualScreenSection::edit(const std::function<void(VirtualScreen&)>& change) {
    auto screen = stored();
    if (!screen) return;
    VirtualScreen copy = *screen;
    change(copy);
    controller_.update(copy);
    // Refused or not, the fields show the stored values again.
    if (auto now = stored()) fillFields(*now);
    refreshLater(this);
}

// Nothing is trimmed or checked here; whether the name will do is up to the controller's update().
// A refused name is replaced by the stored one when edit() refills the fields.
void VirtualScreenSection::submitName() {
    const std::string typed = name_->text().toStdString();
    edit([&typed](VirtualScreen& s) { s.name = typed; });
}

// Takes an optional sign and the digits 0 to 9, with nothing around them: "1920" and "+1920" give
// 1920, while "19 20" and "1920.5" give nothing. The pattern comes first because toLongLong() by
// itself would ignore spaces at the ends. "-5" gives -5, so the range is left to the code that
// takes the number.
std::optional<std::int64_t> VirtualScreenSection::decimalInteger(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Digits alone can still be too many: 9223372036854775808 is one above the largest value and
    // fails here.
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Takes the rate out and, when it is switched on, puts it back at the end, so that it is not
// listed twice: {60, 120} with 60 switched on becomes {120, 60}. The list is not left empty: {120}
// without 120 becomes {60}, and {60} without 60 becomes {60} again, so that button comes back on
// with the next refresh.
std::vector<std::int64_t> VirtualScreenSection::toggledRates(std::vector<std::int64_t> rates, std::int64_t rate, bool on) {
    rates.erase(std::remove(rates.begin(), rates.end(), rate), rates.end());
    if (on) rates.push_back(rate);
    if (rates.empty()) rates.push_back(60);
    return rates;
}

// Width and height are stored together in one update, so the controller is not handed a new width
// with the old height. With "2560" and "abc" nothing is stored, and the size fields and the name
// return to the stored values.
void VirtualScreenSection::applySize() {
    const auto w = width_->text().isEmpty() ? std::nullopt : decimalInteger(width_->text());
    const auto h = decimalInteger(height_->text());
    if (w && h) {
        edit([&](VirtualScreen& s) {
            s.pixelWidth = *w;
            s.pixelHeight = *h;
        });
        return;
    }
    if (auto now = stored()) fillFields(*now);
}

// ---- the page ----

VirtualScreensSections::VirtualScreensSections(SettingsViewModel& settings, VirtualScreenController& controller,
                                               DisplayManager& manager, ModeController& modes, QWidget* parent)
    : QWidget(parent), settings_(settings), controller_(controller), manager_(manager), modes_(modes) {
    setObjectName(QStringLiteral("virtualScreensPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    section_ = new QGroupBox(this);
    section_->setObjectName(QStringLiteral("virtualScreensSection"));
    auto* inner = new QVBoxLayout(section_);

    notOfferedText_ = secondaryLabel(QString(), false, section_);
    notOffered_ = symbolRow(section_, themedIcon("dialog-information", QStyle::SP_MessageBoxInformation, this),
                            notOfferedText_);
    notOffered_->setObjectName(QStringLiteral("notOffered"));
    inner->addWidget(notOffered_);

    offered_ = new QWidget(section_);
    auto* offered = new QVBoxLayout(offered_);
    offered->setContentsMargins(0, 0, 0, 0);
    caption_ = secondaryLabel(QString(), true, offered_);
    offered->addWidget(caption_);
    newScreen_ = newRecordButton(offered_, menu_);
    newScreen_->setObjectName(QStringLiteral("newVirtualScreen"));
    QObject::connect(menu_, &QMenu::aboutToShow, this, &VirtualScreensSections::fillMenu);
    offered->addWidget(newScreen_, 0, Qt::AlignLeft);
    headless_ = new QCheckBox(offered_);
    headless_->setObjectName(QStringLiteral("headless"));
    offered->addWidget(headless_);
    // This is an application setting, not part of a screen, so it goes through settings_ and not
    // through the controller.
    QObject::connect(headless_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.edit([on](AppSettings& s) { s.displaysHeadlessScreen = on; });
    });
    headlessCaption_ = secondaryLabel(QString(), true, offered_);
    offered->addWidget(headlessCaption_);
    inner->addWidget(offered_);
    outer->addWidget(section_);

    editorsLayout_ = addEditorColumn(outer);

    auto queue = [this] { refreshLater(this); };
    QObject::connect(&controller_, &VirtualScreenController::screensChanged, this, queue);
    QObject::connect(&controller_, &VirtualScreenController::connectedChanged, this, queue);
    QObject::connect(&manager_, &DisplayManager::displaysChanged, this, queue);
    QObject::connect(&manager_, &DisplayManager::profilesChanged, this, queue);
    QObject::connect(&settings_, &SettingsViewModel::settingsChanged, this, queue);
    retranslate();
}

void VirtualScreensSections::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void VirtualScreensSections::retranslate() {
    section_->setTitle(AppLocale::localized("Virtual Screens"));
    notOfferedText_->setText(AppLocale::localized(
        "This display system doesn't offer the call this needs: X11 has no way to make a virtual display."));
    caption_->setText(AppLocale::localized(
        "A virtual screen is a display with nothing plugged in: somewhere to mirror to, to share in a call, or to show "
        "in a picture-in-picture window. It lasts while Vistrel runs. Protected video doesn't play on one."));
    newScreen_->setText(AppLocale::localized("New Virtual Screen"));
    headless_->setText(AppLocale::localized("Make one when no display is connected"));
    headlessCaption_->setText(AppLocale::localized(
        "For a computer used without a monitor: screen sharing then has a desktop of a proper size."));
    refresh();
}

QString VirtualScreensSections::displayName(const DisplayInfo& display) const {
    const DisplayProfile profile = manager_.profile(display);
    return QString::fromStdString(profile.name ? *profile.name : display.systemName);
}

void VirtualScreensSections::fillMenu() {
    menu_->clear();
    for (const auto& size : VirtualScreen::templates) {
        QAction* action = menu_->addAction(QString::fromUtf8(size.id.data(), static_cast<qsizetype>(size.id.size())));
        QObject::connect(action, &QAction::triggered, this, [this, size] { addFromTemplate(size); });
    }
    // The separator waits for the first display that is not virtual, so the menu does not end in a
    // line when there is none.
    bool divided = false;
    for (const DisplayInfo& display : manager_.displays()) {
        if (display.kind == DisplayKind::virtualDisplay) continue;
        if (!divided) {
            menu_->addSeparator();
            divided = true;
        }
        QAction* action = menu_->addAction(AppLocale::localized("In the Shape of %1").arg(displayName(display)));
        QObject::connect(action, &QAction::triggered, this, [this, display] { addMatching(display); });
    }
}

// Completes a screen whose name and size the caller has set; the id, the serial and the fields
// below are overwritten whatever it holds. The editor is not made here but by the refresh that
// screensChanged brings.
void VirtualScreensSections::addNew(VirtualScreen screen) {
    screen.id = Uuid::random(*QRandomGenerator::system());
    auto serial = VirtualScreen::nextSerial(controller_.screens());
    if (!serial) return; // every serial is taken: nothing to add
    screen.serial = *serial;
    screen.hiDPI = true;
    screen.refreshRates = {60};
    screen.hdr = false;
    screen.connectAtLaunch = true;
    controller_.add(std::move(screen));
}

void VirtualScreensSections::addFromTemplate(const VirtualScreen::Template& size) {
    VirtualScreen screen;
    // The number is the count of stored screens plus one: with two stored, the new one is "Virtual
    // Screen 3". It is only a label; the id tells screens apart.
    screen.name = AppLocale::localized("Virtual Screen %1")
                      .arg(static_cast<qulonglong>(controller_.screens().size() + 1))
                      .toStdString();
    screen.pixelWidth = size.pixelWidth;
    screen.pixelHeight = size.pixelHeight;
    addNew(std::move(screen));
}

void VirtualScreensSections::addMatching(const DisplayInfo& display) {
    const auto modes = modes_.modes(display.id);
    const auto native = std::find_if(modes.begin(), modes.end(), [](const DisplayModeInfo& m) { return m.isNative; });
    // Without a native mode, or with an empty mode list, there is no shape to copy and nothing is
    // added.
    if (native == modes.end()) return;
    const auto size = VirtualScreen::matching(native->pixelWidth, native->pixelHeight, 3840);
    VirtualScreen screen;
    screen.name = AppLocale::localized("Like %1").arg(displayName(display)).toStdString();
    screen.pixelWidth = size.width;
    screen.pixelHeight = size.height;
    screen.matchedDisplay = display.key;
    addNew(std::move(screen));
}

std::vector<VirtualScreenSection*> VirtualScreensSections::editors() const {
    return editorsIn<VirtualScreenSection>(editorsLayout_);
}

void VirtualScreensSections::refresh() {
    const bool offered = controller_.canMakeVirtualDisplays();
    notOffered_->setVisible(!offered);
    offered_->setVisible(offered);
    {
        // Without the blocker, showing the setting would run the handler that writes it.
        const QSignalBlocker block(headless_);
        headless_->setChecked(settings_.settings().displaysHeadlessScreen);
    }
    // Filled here as well as on opening, so that the entries follow the displays and the language
    // even while the menu is closed.
    fillMenu();

    // One editor per stored screen, in the controller's order; editors keep their typing.
    syncEditors(
        editors_, editorsLayout_, controller_.screens(), [](const VirtualScreen& s) { return s.id; },
        [this](const VirtualScreen& s) { return new VirtualScreenSection(s.id, controller_, this); });
}

} // namespace vistrel
