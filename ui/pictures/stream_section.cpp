/*
 * Builds and runs the form that edits one stored picture, found by its id. A control's handler
 * hands edit() a small change; edit() applies it to a copy of the stored configuration, gives that
 * to the controller and asks for a refresh. Refreshing goes the other way, from the stored
 * configuration, the controller's running and failure lists and the display manager back into the
 * controls, with signals blocked where a programmatic change would count as an edit. Rows are
 * created without text: retranslate() supplies it, and ends with a refresh, so it can run only
 * once all rows exist.
 */
#include "ui/pictures/stream_section.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/pictures/lut_cache.hpp"
#include "services/pictures/stream_controller.hpp"
#include "ui/common/editor_list.hpp"
#include "ui/common/file_dialogs.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/slider_row.hpp"
#include "ui/pictures/area_picker.hpp"
#include "ui/pictures/confirm_delete.hpp"
#include "ui/pictures/picture_rows.hpp"
#include "ui/pictures/streams_page.hpp"

namespace vistrel {
namespace {


// Why a lookup table is not used, as the editor says it.
QString lutFailureText(const LutFailure& failure) {
    using Kind = CubeLUT::Refusal::Kind;
    // Only meaningful for the refused kind: the first switch returns for the other two kinds
    // before it is read.
    const auto& r = failure.refusal;
    switch (failure.kind) {
    case LutFailure::Kind::unreadable: return AppLocale::localized("the file can't be opened.");
    case LutFailure::Kind::tooLarge:
        return AppLocale::localized("the file is larger than %1 MB.").arg(LutCache::kMaxBytes / (1024 * 1024));
    // Leaves the first switch, so that the second one can name the reason for the refusal.
    case LutFailure::Kind::refused: break;
    }
    switch (r.kind) {
    case Kind::noSize: return AppLocale::localized("it is not a cube lookup table (it has no LUT_3D_SIZE line).");
    case Kind::oneDimensional: return AppLocale::localized("it is a 1D table; only 3D tables can be used.");
    case Kind::sizeOutOfRange:
        return AppLocale::localized("its size is %1; the size must be from %2 to %3.")
            .arg(r.size)
            .arg(CubeLUT::kMinSize)
            .arg(CubeLUT::kMaxSize);
    // A three-dimensional table needs one row for each combination of the three inputs: size 33
    // needs 33 * 33 * 33 = 35937 rows.
    case Kind::wrongRowCount:
        return AppLocale::localized("it has %1 rows where size %2 needs %3.")
            .arg(static_cast<qulonglong>(r.rows))
            .arg(r.size)
            .arg(r.size * r.size * r.size);
    case Kind::notANumber: return AppLocale::localized("it holds a value that is not a number.");
    case Kind::badDomain:
        return AppLocale::localized("its DOMAIN_MIN, DOMAIN_MAX or LUT_3D_INPUT_RANGE line can't be used.");
    }
    // Reached only by a kind that neither switch names; the text is then empty.
    return {};
}

// Turns a value into the nearest slider position from 0 to steps. Values outside the range land on
// the nearer end, and NaN or an infinity of either sign counts as the minimum, since clamping
// would let NaN through to the rounding. Hue 0 in -180…180 with 3600 steps gives 0.5 * 3600 =
// 1800. The maximum must be greater than the minimum, or the division has no usable result.
int position(double value, double minimum, double maximum, int steps) {
    if (!std::isfinite(value)) value = minimum;
    const double t = (std::clamp(value, minimum, maximum) - minimum) / (maximum - minimum);
    return static_cast<int>(std::lround(t * steps));
}

// The inverse of position(): 1800 of 3600 steps in -180…180 gives -180 + 360 * 1800 / 3600 = 0.
// The multiplication by a double comes first, so the division by steps is not an integer one.
double valueAt(int position, double minimum, double maximum, int steps) {
    return minimum + (maximum - minimum) * position / steps;
}

// The most a slider can cut from one edge, as a share of the picture. A crop chosen on screen may
// cut more; its slider then rests at the end while the text beside it gives the real share.
constexpr double kCropMaximum = 0.9;
constexpr std::array<int, 4> kRotations{0, 90, 180, 270};

} // namespace

const std::array<StreamSection::CropRow, 4> StreamSection::kCropRows{{
    {QT_TRANSLATE_NOOP("Vistrel", "Cut from the left"), &UnitRect::x0, false},
    {QT_TRANSLATE_NOOP("Vistrel", "Cut from the right"), &UnitRect::x1, true},
    {QT_TRANSLATE_NOOP("Vistrel", "Cut from the top"), &UnitRect::y0, false},
    {QT_TRANSLATE_NOOP("Vistrel", "Cut from the bottom"), &UnitRect::y1, true},
}};

// Each row gives title, field, minimum, maximum and slider steps. Steps set the finest change:
// blur has 3000 over 0…30, so 0.01 each, and hue 3600 over 360 degrees, so 0.1 each. filterText()
// picks its format by row index, so reordering these rows means reordering its cases too.
const std::array<StreamSection::FilterRow, 4> StreamSection::kFilterRows{{
    {QT_TRANSLATE_NOOP("Vistrel", "Saturation"), &StreamFilters::saturation, 0, 2, 2000},
    {QT_TRANSLATE_NOOP("Vistrel", "Hue"), &StreamFilters::hue, -180, 180, 3600},
    {QT_TRANSLATE_NOOP("Vistrel", "Blur"), &StreamFilters::blur, 0, 30, 3000},
    {QT_TRANSLATE_NOOP("Vistrel", "Sharpen"), &StreamFilters::sharpen, 0, 2, 2000},
}};

QString StreamSection::cropText(double cut) { return QStringLiteral("%1%").arg(std::lround(cut * 100)); }

// The row is an index into kFilterRows: saturation 1.25 reads as 125%, hue in whole degrees, blur
// as a whole number and the last row, sharpen, with one decimal. The text is coarser than the
// slider, so small movements may leave it unchanged.
QString StreamSection::filterText(std::size_t row, double value) {
    switch (row) {
    case 0: return QStringLiteral("%1%").arg(std::lround(value * 100));
    case 1: return QStringLiteral("%1\u00B0").arg(std::lround(value));
    case 2: return QString::fromStdString(fmt::format("{:.0f}", value));
    default: return QString::fromStdString(fmt::format("{:.1f}", value));
    }
}

StreamSection::StreamSection(Uuid id, StreamController& controller, DisplayManager& manager,
                             const StreamsEnvironment& environment, QWidget* parent)
    : QGroupBox(parent), id_(id), controller_(controller), manager_(manager), environment_(environment) {
    setObjectName(QStringLiteral("picture"));
    form_ = new QFormLayout(this);
    // The rows top to bottom.
    addShowingRows();
    // The order of these calls is the order of the rows on screen, because each one appends to the
    // form.
    addPlacementRows();
    addCropRows();
    addCaptureRows();
    addFilterRows();
    addLookupTableRows();
    addDeleteRow();
    // Must stay last: it uses the widgets and titles made by all the calls above, and its closing
    // refresh() gives the controls their first values.
    retranslate();
}

// Makes an empty title for a field and files it in titles_ under that field, which is how
// retranslate() finds it again. Making the field its buddy lets a shortcut in the title's text
// move the focus there.
QLabel* StreamSection::titled(QWidget* field) {
    auto* title = new QLabel(this);
    title->setBuddy(field);
    titles_[field] = title;
    return title;
}

void StreamSection::addTitled(QWidget* field) { form_->addRow(titled(field), field); }

// Adds a slider running from 0 to maximum and returns it; the row widget and the value label come
// back through the reference parameters. The title is filed under the row, not the slider, so
// retranslate() must look it up by row. Callers connect the slider after this returns, so setting
// the range here can't cause an edit.
QSlider* StreamSection::addSliderRow(const char* name, int maximum, QWidget*& row, QLabel*& value) {
    row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const SliderRow made = makeSliderRow(row, line, name, 44);
    made.slider->setRange(0, maximum);
    value = made.value;
    titles_[row] = made.title;
    form_->addRow(made.title, row);
    return made.slider;
}

// The name becomes the object name, not the visible text. The member pointer is captured by value,
// so one handler serves any bool of the configuration. toggled is also emitted when code changes
// the box, which is why refresh() blocks signals before setting it.
QCheckBox* StreamSection::addSwitch(const char* name, bool StreamConfig::*field) {
    auto* box = new QCheckBox(this);
    box->setObjectName(QString::fromLatin1(name));
    form_->addRow(box);
    QObject::connect(box, &QCheckBox::toggled, this, [this, field](bool on) { edit([&](StreamConfig& c) { c.*field = on; }); });
    return box;
}

// The same as addSwitch() for a bool one level down, in the configuration's filters.
QCheckBox* StreamSection::addFilterSwitch(const char* name, bool StreamFilters::*field) {
    auto* box = new QCheckBox(this);
    box->setObjectName(QString::fromLatin1(name));
    form_->addRow(box);
    QObject::connect(box, &QCheckBox::toggled, this,
                     [this, field](bool on) { edit([&](StreamConfig& c) { c.filters.*field = on; }); });
    return box;
}

void StreamSection::addShowingRows() {
    showing_ = new QCheckBox(this);
    showing_->setObjectName(QStringLiteral("showing"));
    form_->addRow(showing_);
    // The new state of the box is ignored: whether to stop or start is decided by what is running
    // now, so a box that lags behind the controller can't start a picture that already runs. The
    // later refresh sets the box from the running list again.
    QObject::connect(showing_, &QCheckBox::toggled, this, [this](bool) {
        if (controller_.running().count(id_)) controller_.stop(id_);
        else controller_.start(id_);
        refreshLater(this);
    });

    failureRow_ = formWarningRow(this, failureText_);
    failureRow_->setObjectName(QStringLiteral("failure"));
    form_->addRow(failureRow_);
}

void StreamSection::addPlacementRows() {
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    addTitled(name_);
    // The name is stored on Return only. Text typed but not confirmed stays in the field through
    // refreshes as long as the stored name doesn't change.
    QObject::connect(name_, &QLineEdit::returnPressed, this, [this] {
        const std::string typed = name_->text().toStdString();
        edit([&typed](StreamConfig& c) { c.name = typed; });
    });

    shows_ = new QLabel(this);
    shows_->setObjectName(QStringLiteral("shows"));
    shows_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addTitled(shows_);

    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("target"));
    addTitled(target_);
    // activated comes only from a choice by the user, so filling the list or setting its index in
    // refresh() doesn't reach this handler. The item's data is the display's key, and an empty key
    // means the floating window.
    QObject::connect(target_, &QComboBox::activated, this, [this](int index) {
        const QString key = target_->itemData(index).toString();
        bool itself = false;
        edit([&key, &itself](StreamConfig& c) {
            if (key.isEmpty()) c.target = StreamConfig::FloatingWindow{};
            else c.target = StreamConfig::DisplayTarget{key.toStdString()};
            // True when the chosen display is also the source and no filter alters the picture. It
            // is worked out inside the change, where the stored source and filters are at hand. If
            // the picture is no longer stored, the change doesn't run and the note stays hidden.
            const std::string* from = displayKey(c.source);
            itself = from && !key.isEmpty() && *from == key.toStdString() && c.filters.isNeutral();
        });
        // Refused: the controls go back, and this says why.
        targetNote_->setVisible(itself);
    });
    targetNote_ = formWarningRow(this, targetNoteText_);
    targetNote_->setObjectName(QStringLiteral("targetNote"));
    targetNote_->setVisible(false);
    form_->addRow(targetNote_);

    scaling_ = new QComboBox(this);
    scaling_->setObjectName(QStringLiteral("scaling"));
    // Three empty entries, because setItemText() in retranslate() needs items that exist. An
    // entry's index is cast straight to StreamConfig::Scaling, so entries and enum values must
    // keep the same order.
    for (int i = 0; i < 3; ++i) scaling_->addItem(QString());
    addTitled(scaling_);
    QObject::connect(scaling_, &QComboBox::activated, this, [this](int index) {
        edit([index](StreamConfig& c) { c.scaling = static_cast<StreamConfig::Scaling>(index); });
    });

    rotation_ = new QComboBox(this);
    rotation_->setObjectName(QStringLiteral("rotation"));
    // The angle travels as item data, so the handler and refresh() work with degrees and not with
    // the place in the list.
    for (int degrees : kRotations) rotation_->addItem(QStringLiteral("%1\u00B0").arg(degrees), degrees);
    addTitled(rotation_);
    QObject::connect(rotation_, &QComboBox::activated, this, [this](int index) {
        const int degrees = rotation_->itemData(index).toInt();
        edit([degrees](StreamConfig& c) { c.rotation = degrees; });
    });

    flipH_ = addSwitch("mirror", &StreamConfig::flipHorizontal);
    flipV_ = addSwitch("flip", &StreamConfig::flipVertical);
}

// Crop: the area row, then one slider per edge.
void StreamSection::addCropRows() {
    areaRow_ = new QWidget(this);
    areaRow_->setObjectName(QStringLiteral("area"));
    auto* area = new QHBoxLayout(areaRow_);
    area->setContentsMargins(0, 0, 0, 0);
    chooseArea_ = new QPushButton(areaRow_);
    chooseArea_->setObjectName(QStringLiteral("chooseArea"));
    chooseArea_->setIcon(themedIcon("transform-crop", QStyle::SP_TitleBarMaxButton, this));
    showAll_ = new QPushButton(areaRow_);
    showAll_->setObjectName(QStringLiteral("showAll"));
    area->addWidget(chooseArea_);
    area->addWidget(showAll_);
    area->addStretch(1);
    form_->addRow(areaRow_);
    QObject::connect(chooseArea_, &QPushButton::clicked, this, &StreamSection::chooseArea);
    QObject::connect(showAll_, &QPushButton::clicked, this, [this] { edit([](StreamConfig& c) { c.crop = UnitRect::whole(); }); });

    for (std::size_t i = 0; i < kCropRows.size(); ++i) {
        // The range ends at kCropMaximum * kCropSteps, which makes one position worth 1 /
        // kCropSteps of the picture. If kCropSteps were 1000, the slider would run to 900 and
        // position 250 would mean a cut of 0.25.
        auto* slider = addSliderRow(kCropRows[i].title, static_cast<int>(std::lround(kCropMaximum * kCropSteps)),
                                    cropRows_[i], cropValues_[i]);
        cropSliders_[i] = slider;
        QObject::connect(slider, &QSlider::valueChanged, this, [this, i](int pos) {
            const double cut = static_cast<double>(pos) / kCropSteps;
            const CropRow& r = kCropRows[i];
            // With a cut of 0.25, the left row stores x0 = 0.25 and the right row x1 = 0.75. The
            // opposite edge is left as it is.
            edit([&](StreamConfig& c) { c.crop.*(r.edge) = r.inverted ? 1 - cut : cut; });
        });
    }
}

void StreamSection::addCaptureRows() {
    fps_ = new QComboBox(this);
    fps_->setObjectName(QStringLiteral("framesPerSecond"));
    for (int rate : StreamConfig::allowedFrameRates) fps_->addItem(QString::number(rate), rate);
    addTitled(fps_);
    QObject::connect(fps_, &QComboBox::activated, this, [this](int index) {
        const int rate = fps_->itemData(index).toInt();
        edit([rate](StreamConfig& c) { c.framesPerSecond = rate; });
    });

    cursor_ = addSwitch("showsCursor", &StreamConfig::showsCursor);
    hidePointer_ = addSwitch("hidesPointerOnTarget", &StreamConfig::hidesPointerOnTarget);
    hdr_ = addSwitch("hdr", &StreamConfig::hdr);
    clickThrough_ = addSwitch("clickThrough", &StreamConfig::clickThrough);
}

void StreamSection::addFilterRows() {
    monochrome_ = addFilterSwitch("monochrome", &StreamFilters::monochrome);
    invert_ = addFilterSwitch("invert", &StreamFilters::invert);
    for (std::size_t i = 0; i < kFilterRows.size(); ++i) {
        auto* slider = addSliderRow(kFilterRows[i].title, kFilterRows[i].steps, filterRowWidgets_[i], filterValues_[i]);
        filterSliders_[i] = slider;
        QObject::connect(slider, &QSlider::valueChanged, this, [this, i, slider](int pos) {
            const FilterRow& f = kFilterRows[i];
            // Uses the slider's own maximum as the number of steps, the same figure refresh()
            // uses, so that reading and setting agree.
            const double value = valueAt(pos, f.minimum, f.maximum, slider->maximum());
            edit([&](StreamConfig& c) { c.filters.*(f.field) = value; });
        });
    }
}

void StreamSection::addLookupTableRows() {
    lutRow_ = new QWidget(this);
    lutRow_->setObjectName(QStringLiteral("lookupTable"));
    auto* lut = new QHBoxLayout(lutRow_);
    lut->setContentsMargins(0, 0, 0, 0);
    lutName_ = new QLabel(lutRow_);
    lutName_->setObjectName(QStringLiteral("lookupTableName"));
    lutClear_ = new QPushButton(lutRow_);
    lutClear_->setObjectName(QStringLiteral("clearLookupTable"));
    lutChoose_ = new QPushButton(lutRow_);
    lutChoose_->setObjectName(QStringLiteral("chooseLookupTable"));
    lutChoose_->setIcon(themedIcon("document-open", QStyle::SP_DialogOpenButton, this));
    lut->addStretch(1);
    lut->addWidget(lutName_);
    lut->addWidget(lutClear_);
    lut->addWidget(lutChoose_);
    auto* lutTitle = new QLabel(this);
    lutTitle->setBuddy(lutChoose_);
    // Filed under the row, while the buddy is the button: a row widget takes no input itself, so
    // the focus goes to the control that does.
    titles_[lutRow_] = lutTitle;
    form_->addRow(lutTitle, lutRow_);
    QObject::connect(lutClear_, &QPushButton::clicked, this, [this] { edit([](StreamConfig& c) { c.filters.lutPath.reset(); }); });
    QObject::connect(lutChoose_, &QPushButton::clicked, this, &StreamSection::chooseLookupTable);
    lutProblemRow_ = formWarningRow(this, lutProblem_);
    lutProblemRow_->setObjectName(QStringLiteral("lookupTableProblem"));
    form_->addRow(lutProblemRow_);
    // Tables are read off the main thread: the row learns how the reading went afterwards.
    if (LutCache* cache = controller_.lutCache())
        QObject::connect(cache, &LutCache::finished, this, [this] { refreshLater(this); });
}

void StreamSection::addDeleteRow() {
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    // The question is passed untranslated, only marked for the translation files. The handler
    // removes by id, so it needs no configuration from the time the button was made.
    delete_ = confirmedDeleteButton(this, QT_TRANSLATE_NOOP("Vistrel", "Delete this picture?"),
                                    [this] { controller_.remove(id_); });
    bottom->addWidget(delete_);
    form_->addRow(bottom);
}

void StreamSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QGroupBox::changeEvent(event);
}

// Sets each fixed text again, at construction and at every language change. Every titles_ lookup
// relies on the title having been filed earlier: a missing key would yield a null label. A new row
// therefore needs its title registered under the same widget that is used here.
void StreamSection::retranslate() {
    showing_->setText(AppLocale::localized("Showing"));
    titles_[name_]->setText(AppLocale::localized("Name"));
    name_->setPlaceholderText(AppLocale::localized("Name"));
    titles_[shows_]->setText(AppLocale::localized("Shows"));
    titles_[target_]->setText(AppLocale::localized("In"));
    targetNoteText_->setText(AppLocale::localized(
        "A display can't show an unchanged picture of itself across the whole display. Turn on a filter first, "
        "or pick another place."));
    titles_[scaling_]->setText(AppLocale::localized("Fit"));
    scaling_->setItemText(0, AppLocale::localized("Whole picture, with bars"));
    scaling_->setItemText(1, AppLocale::localized("Fill, cutting the edges"));
    scaling_->setItemText(2, AppLocale::localized("Stretch"));
    titles_[rotation_]->setText(AppLocale::localized("Turn"));
    flipH_->setText(AppLocale::localized("Mirror left to right"));
    flipV_->setText(AppLocale::localized("Flip upside down"));
    chooseArea_->setText(AppLocale::localized("Choose the Part on Screen\u2026"));
    showAll_->setText(AppLocale::localized("Show All"));
    for (std::size_t i = 0; i < kCropRows.size(); ++i) titles_[cropRows_[i]]->setText(AppLocale::localized(kCropRows[i].title));
    titles_[fps_]->setText(AppLocale::localized("Frames per second"));
    cursor_->setText(AppLocale::localized("Show the pointer"));
    hidePointer_->setText(AppLocale::localized("Hide the pointer while it is over the display this covers"));
    hdr_->setText(AppLocale::localized("Keep HDR highlights"));
    clickThrough_->setText(AppLocale::localized("Clicks go through the picture"));
    monochrome_->setText(AppLocale::localized("Black and white"));
    invert_->setText(AppLocale::localized("Invert colors"));
    for (std::size_t i = 0; i < kFilterRows.size(); ++i)
        titles_[filterRowWidgets_[i]]->setText(AppLocale::localized(kFilterRows[i].title));
    titles_[lutRow_]->setText(AppLocale::localized("Color lookup table"));
    lutClear_->setText(AppLocale::localized("Clear"));
    lutChoose_->setText(AppLocale::localized("Choose\u2026"));
    delete_->setText(AppLocale::localized("Delete\u2026"));
    // Some texts depend on the stored state, such as the entries of the target list and the
    // failure message, so they are rebuilt here in the new language.
    refresh();
}

// Returns a copy, so the caller's configuration stays the same while the controller changes its
// own. Empty once the controller no longer holds the id, and callers then do nothing.
std::optional<StreamConfig> StreamSection::stored() const {
    for (const auto& c : controller_.configs())
        if (c.id == id_) return c;
    return std::nullopt;
}

// The way the controls' handlers change the picture. Starting from the stored configuration each
// time means a change touches only its own field and keeps edits made through other controls. The
// change runs before this returns, so handlers may capture their locals by reference.
void StreamSection::edit(const std::function<void(StreamConfig&)>& change) {
    auto config = stored();
    if (!config) return;
    StreamConfig copy = *config;
    change(copy);
    controller_.update(copy);
    // Accepted or refused, the controls show what is stored.
    refreshLater(this);
}

QString StreamSection::displayName(const std::string& key) const {
    auto display = manager_.display(key);
    if (!display) return {};
    const DisplayProfile profile = manager_.profile(*display);
    // A name given in the display's profile wins over the one the system reports. A key the
    // manager doesn't know gives an empty string, which sourceName() checks for beforehand.
    return QString::fromStdString(profile.name ? *profile.name : display->systemName);
}

QString StreamSection::sourceName(const StreamConfig& config) const {
    if (const std::string* key = displayKey(config.source)) {
        if (!manager_.display(*key)) return AppLocale::localized("A display not connected now");
        return displayName(*key);
    }
    // A source without a display key has to be a window source; std::get throws for any other
    // alternative.
    const auto& window = std::get<StreamConfig::WindowSource>(config.source);
    const QString bundle = QString::fromStdString(window.bundleID);
    for (const auto& app : StreamsSections::appsWithWindows(environment_.applications.get()))
        if (app.bundleID == bundle) return app.name;
    // When no listed application matches, the identifier itself is shown, so that the row isn't
    // left blank.
    return bundle;
}

void StreamSection::setRowShown(QWidget* field, bool shown) { form_->setRowVisible(field, shown); }

bool StreamSection::rowShown(QWidget* field) const { return form_->isRowVisible(field); }

void StreamSection::fillTargets() {
    // The floating window comes first with an empty key. refresh() relies on that place, index 0,
    // and the target handler relies on the empty key.
    QList<std::pair<QString, QVariant>> items{{AppLocale::localized("A floating window"), QString()}};
    for (const DisplayInfo& d : manager_.displays())
        items.append({AppLocale::localized("All of %1").arg(displayName(d.key)), QString::fromStdString(d.key)});
    setPickerItems(target_, items);
}

// Brings all controls in line with the stored configuration. It returns at once when the picture
// is gone, leaving the controls as they were. It may run at any time, so it must not cause an
// edit: a slider rounds and limits what it is given, and an unblocked signal would write that
// rounded value back.
void StreamSection::refresh() {
    const auto config = stored();
    if (!config) return;
    setTitle(QString::fromStdString(config->name));

    {
        // Without the block, setting the box would run the handler that starts or stops the
        // picture.
        const QSignalBlocker block(showing_);
        showing_->setChecked(controller_.running().count(id_) > 0);
    }
    const auto failure = controller_.failure().find(id_);
    failureRow_->setVisible(failure != controller_.failure().end());
    // The text is looked up at each refresh, so it follows the language. The temporary byte array
    // lives until the end of the statement, long enough for the call to read from it.
    if (failure != controller_.failure().end()) failureText_->setText(AppLocale::localized(failure->second.toUtf8().constData()));

    // The name field follows the stored name when that changes, and keeps the typing otherwise.
    if (!shownName_ || *shownName_ != config->name) {
        shownName_ = config->name;
        name_->setText(QString::fromStdString(config->name));
    }
    // An application's name comes from the window system and its desktop files: looked up
    // when the source changes, not at every slider movement.
    if (!displayKey(config->source)) {
        if (shownSource_ != config->source) {
            shownSource_ = config->source;
            shows_->setText(sourceName(*config));
        }
    } else {
        // Forgets the last window source, so that going back to the same application looks its
        // name up again. A display's name is read every time, which lets renaming or unplugging
        // show at the next refresh.
        shownSource_.reset();
        shows_->setText(sourceName(*config));
    }

    fillTargets();
    const std::string* targetKey = displayKey(config->target);
    {
        const QSignalBlocker block(target_);
        // findData() gives -1 for a key that isn't in the list, and the picker then shows no
        // choice.
        target_->setCurrentIndex(targetKey ? target_->findData(QString::fromStdString(*targetKey)) : 0);
    }
    // These three blocks last to the end of the function, unlike the narrower ones around them.
    const QSignalBlocker s(scaling_), r(rotation_), f(fps_);
    scaling_->setCurrentIndex(static_cast<int>(config->scaling));
    rotation_->setCurrentIndex(rotation_->findData(config->rotation));
    fps_->setCurrentIndex(fps_->findData(config->framesPerSecond));
    // Fitting and hiding the pointer apply only to a picture across a display, and letting clicks
    // through only to a floating one. The hidden settings keep their stored values.
    setRowShown(scaling_, targetKey != nullptr);
    setRowShown(hidePointer_, targetKey != nullptr);
    setRowShown(clickThrough_, targetKey == nullptr);
    setRowShown(hdr_, environment_.hdrCapture);

    auto setSwitch = [](QCheckBox* box, bool on) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    };
    setSwitch(flipH_, config->flipHorizontal);
    setSwitch(flipV_, config->flipVertical);
    setSwitch(cursor_, config->showsCursor);
    setSwitch(hidePointer_, config->hidesPointerOnTarget);
    setSwitch(hdr_, config->hdr);
    setSwitch(clickThrough_, config->clickThrough);
    setSwitch(monochrome_, config->filters.monochrome);
    setSwitch(invert_, config->filters.invert);

    const std::string* sourceKey = displayKey(config->source);
    // Shown only while the source is a display the manager finds, the same conditions chooseArea()
    // checks before it opens the picker.
    setRowShown(areaRow_, sourceKey && manager_.display(*sourceKey));
    showAll_->setVisible(config->crop != UnitRect::whole());
    for (std::size_t i = 0; i < kCropRows.size(); ++i) {
        const CropRow& row = kCropRows[i];
        const double edge = config->crop.*(row.edge);
        // Turns a far edge back into a cut: x1 = 0.75 is a cut of 0.25 from the right.
        const double cut = row.inverted ? 1 - edge : edge;
        const QSignalBlocker block(cropSliders_[i]);
        cropSliders_[i]->setValue(position(cut, 0, kCropMaximum, cropSliders_[i]->maximum()));
        // The text uses the stored cut, not the slider's position: a cut of 0.95 puts the slider
        // at its 0.9 end and still reads 95%.
        cropValues_[i]->setText(cropText(cut));
    }
    for (std::size_t i = 0; i < kFilterRows.size(); ++i) {
        const FilterRow& row = kFilterRows[i];
        const double value = config->filters.*(row.field);
        const QSignalBlocker block(filterSliders_[i]);
        filterSliders_[i]->setValue(position(value, row.minimum, row.maximum, filterSliders_[i]->maximum()));
        filterValues_[i]->setText(filterText(i, value));
    }
    const auto& lut = config->filters.lutPath;
    lutName_->setVisible(lut.has_value());
    lutClear_->setVisible(lut.has_value());
    lutName_->setText(lut ? QFileInfo(QString::fromStdString(*lut)).fileName() : QString());
    std::optional<LutFailure> problem;
    // The cache is asked only when a table is set. Only a failed reading produces the warning; any
    // other state leaves the row hidden.
    if (LutCache* cache = controller_.lutCache(); lut && cache)
        if (const auto status = cache->status(*lut); status.state == LutCache::Status::State::failed)
            problem = status.failure;
    form_->setRowVisible(lutProblemRow_, problem.has_value());
    if (problem) lutProblem_->setText(AppLocale::localized("This table could not be read: %1").arg(lutFailureText(*problem)));
}

void StreamSection::chooseArea() {
    const auto config = stored();
    if (!config) return;
    const std::string* key = displayKey(config->source);
    if (!key) return;
    auto display = manager_.display(*key);
    if (!display) return;
    // The picker answers through a callback, and the section may have been destroyed by then; the
    // guarded pointer turns null in that case.
    QPointer<StreamSection> self(this);
    const StreamConfig pressed = *config;
    AreaPicker::pick(display->id, manager_, [self, pressed](std::optional<UnitRect> rect) {
        // No rectangle means nothing was chosen, and the stored crop stays.
        if (!self || !rect) return;
        StreamConfig copy = pressed;
        copy.crop = *rect;
        self->controller_.update(copy);
        refreshLater(self.data());
    });
}

void StreamSection::chooseLookupTable() {
    std::optional<QString> path;
    // A chooser supplied by the environment takes the place of the file dialog.
    if (environment_.chooseLookupTable) {
        path = environment_.chooseLookupTable(this);
    } else {
        const QString chosen = file_dialogs::openFile(
            this, AppLocale::localized("Choose a Color Lookup Table"),
            AppLocale::localized("Color lookup tables (*.cube)") + QStringLiteral(";;") + AppLocale::localized("All files (*)"));
        if (!chosen.isEmpty()) path = chosen;
    }
    // No path and an empty path are treated alike: the table set before stays. Removing it is left
    // to the Clear button.
    if (!path || path->isEmpty()) return;
    const std::string chosen = path->toStdString();
    edit([&chosen](StreamConfig& c) { c.filters.lutPath = chosen; });
}

} // namespace vistrel
