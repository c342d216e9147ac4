/*
 * Three group boxes let the user switch displays off and on, keep the computer awake for a
 * display, and connect tablets. Each draws its rows through redrawRows from the state found at
 * that moment: the controller's, the manager's, the settings' or its own tablet list. A click or
 * toggle does not touch the rows but asks a service for the change; a change signal, or a timer
 * for tablets, brings the redraw. Those redraws are queued to a later turn, while a language
 * change or a new display given to the display section redraws at once.
 */
#include "ui/connection/connection_sections.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "services/connection/connection_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"

namespace vistrel {
namespace {

// A label with a symbol in front (the themed icon when the desktop has it).
QWidget* symbolLabel(const QString& text, const char* icon, QStyle::StandardPixmap fallback, QWidget* parent,
                     bool isSecondary = false, bool callout = false) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(box);
    // The icon is looked up here, once, and setSymbol keeps it: a later palette or style change
    // draws this same icon again and does not ask for `fallback` anew.
    setSymbol(symbol, themedIcon(icon, fallback, box));
    row->addWidget(symbol);
    // `callout` counts only together with `isSecondary`: it makes the text 0.85 of its size, so 10
    // points become 8.5. A plain label ignores it.
    QLabel* label = isSecondary ? secondaryLabel(text, callout, box) : new QLabel(text, box);
    label->setObjectName(QStringLiteral("text"));
    // Needed for the plain label; a secondary one wraps already.
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

// The profile's name goes before the system's. The test is whether a name is present, not what it
// holds. The result is a copy, so it outlives the local profile.
std::string shownName(const DisplayManager& manager, const DisplayInfo& display) {
    const DisplayProfile profile = manager.profile(display);
    return profile.name ? *profile.name : display.systemName;
}

} // namespace

// ---- the arrangement page's "Connection" section ------------------------------------------

ArrangementConnectionSection::ArrangementConnectionSection(ConnectionController& connection, DisplayManager& manager,
                                                           SettingsViewModel& settings, QWidget* parent)
    : QGroupBox(parent), connection_(connection), manager_(manager), settings_(settings) {
    setObjectName(QStringLiteral("connectionSection"));
    auto* outer = new QVBoxLayout(this);
    // Redrawn in place: a change (a display renamed, a rule edited elsewhere on the page)
    // neither empties the section for a moment nor moves the page under the pointer.
    rows_ = makeRowsContainer(this, false);
    outer->addWidget(rows_);
    // Redraws come one turn later, so a button that changes the list is not deleted under
    // its own click.
    auto later = [this] { QMetaObject::invokeMethod(this, &ArrangementConnectionSection::rebuild, Qt::QueuedConnection); };
    // Each signal stands for something the rows show: the displays switched off, the list behind
    // the keep-awake switches, the names in them, and the stored choices. With `this` as context,
    // the connections end with the section.
    connect(&connection_, &ConnectionController::disconnectedChanged, this, later);
    connect(&manager_, &DisplayManager::displaysChanged, this, later);
    connect(&manager_, &DisplayManager::profilesChanged, this, later);
    connect(&settings_, &SettingsViewModel::settingsChanged, this, later);
    // The first drawing is direct, so the section has its rows as soon as it is made.
    rebuild();
}

// Takes out every copy of the key before adding it, so it is in the list once after `on` and not
// at all otherwise. With A, B, A stored, switching A on leaves B, A; switching it off leaves B.
void ArrangementConnectionSection::setKeepAwake(SettingsViewModel& settings, const std::string& key, bool on) {
    settings.edit([&](AppSettings& s) {
        auto& list = s.keepAwakeDisplays;
        list.erase(std::remove(list.begin(), list.end(), key), list.end());
    });
    if (on) settings.edit([&](AppSettings& s) { s.keepAwakeDisplays.push_back(key); });
}

void ArrangementConnectionSection::changeEvent(QEvent* event) {
    // The texts are translated when the rows are made, so a new language needs new rows and a new
    // title.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QGroupBox::changeEvent(event);
}

void ArrangementConnectionSection::rebuild() {
    setTitle(AppLocale::localized("Connection"));
    redrawRows(rows_, [this](QWidget* into) {
        // The cast is unchecked: the container must hold a QVBoxLayout. New widgets go under
        // `into`, the widget handed in, not under rows_.
        auto* rows = static_cast<QVBoxLayout*>(into->layout());
        for (const auto& entry : connection_.disconnected()) {
            auto* row = new QWidget(into);
            row->setObjectName(QStringLiteral("disconnected:%1").arg(entry.id));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(symbolLabel(QString::fromStdString(entry.name), "video-display", QStyle::SP_MessageBoxWarning, row));
            line->addWidget(secondaryLabel(AppLocale::localized("switched off"), false, row));
            line->addStretch(1);
            auto* on = new QPushButton(AppLocale::localized("Switch On"), row);
            on->setObjectName(QStringLiteral("switchOn:%1").arg(entry.id));
            // Copied because `entry` is gone when the click comes; the handler needs only the id.
            const DisplayId id = entry.id;
            connect(on, &QPushButton::clicked, this, [this, id] { connection_.reconnect(id); });
            line->addWidget(on);
            rows->addWidget(row);
        }

        const AppSettings& s = settings_.settings();
        auto* again = new QCheckBox(AppLocale::localized("Switch a display off again after the computer wakes"), into);
        again->setObjectName(QStringLiteral("disconnectAgainAfterWake"));
        // Set before the connection below is made, so showing the stored value does not run the
        // handler and write it back. The other switches here keep the same order.
        again->setChecked(s.displaysDisconnectAgainAfterWake);
        connect(again, &QCheckBox::toggled, this, [this](bool on) {
            settings_.edit([on](AppSettings& a) { a.displaysDisconnectAgainAfterWake = on; });
        });
        rows->addWidget(again);
        rows->addWidget(secondaryLabel(AppLocale::localized("The system may switch every display back on when it wakes."), true, into));

        // Without the advanced setting the switch is merely not drawn; its stored value stays as
        // it is.
        if (s.displaysAdvanced) {
            auto* builtIn = new QCheckBox(AppLocale::localized("Switch the built-in display off while another is connected"), into);
            builtIn->setObjectName(QStringLiteral("autoDisconnectBuiltIn"));
            builtIn->setChecked(s.displaysAutoDisconnectBuiltIn);
            connect(builtIn, &QCheckBox::toggled, this, [this](bool on) {
                settings_.edit([on](AppSettings& a) { a.displaysAutoDisconnectBuiltIn = on; });
            });
            rows->addWidget(builtIn);
        }

        for (const auto& display : manager_.displays()) {
            // External, TV, AirPlay and Sidecar displays get a switch.
            if (display.kind == DisplayKind::builtIn || display.kind == DisplayKind::virtualDisplay) continue;
            // The key travels with the switch (a row kept in place keeps its connection).
            auto* keep = new QCheckBox(AppLocale::localized("Keep the computer awake while %1 is connected")
                                           .arg(QString::fromStdString(shownName(manager_, display))),
                                       into);
            // The object name carries the display's id, but the settings list holds keys: the key
            // property below is what gets stored.
            keep->setObjectName(QStringLiteral("keepAwake:%1").arg(display.id));
            keep->setProperty("displayKey", QString::fromStdString(display.key));
            keep->setChecked(std::find(s.keepAwakeDisplays.begin(), s.keepAwakeDisplays.end(), display.key) !=
                             s.keepAwakeDisplays.end());
            // The key is read from the box at the moment of the toggle, not captured when the row
            // is drawn. The box is the sender, so the pointer is valid whenever this runs.
            connect(keep, &QCheckBox::toggled, this, [this, keep](bool on) {
                setKeepAwake(settings_, keep->property("displayKey").toString().toStdString(), on);
            });
            rows->addWidget(keep);
        }

        auto* footer = secondaryLabel(AppLocale::localized("A display is switched off from its own page. Everything Vistrel "
                                                           "switched off comes back when Vistrel quits."),
                                      true, into);
        footer->setObjectName(QStringLiteral("footer"));
        rows->addWidget(footer);
    });
}

// ---- the tablet section -------------------------------------------------------------------

TabletSection::TabletSection(const DisplayFeatures& apis, QWidget* parent) : QGroupBox(parent), apis_(apis) {
    setObjectName(QStringLiteral("tabletSection"));
    auto* outer = new QVBoxLayout(this);
    rows_ = makeRowsContainer(this, false);
    outer->addWidget(rows_);
    // Starting a running timer begins its wait again, so several clicks in quick succession lead
    // to one refresh, kRefreshDelayMs after the last.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshDelayMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &TabletSection::refresh);
    refresh();
}

void TabletSection::refresh() { setTablets(apis_.sidecarDevices()); }

// The list is stored before the redraw is queued, and rebuild reads it only when it runs: two
// calls in one turn both draw the second list. Visibility changes at once, and an empty list hides
// the whole section, note included.
void TabletSection::setTablets(std::vector<DisplayFeatures::Tablet> tablets) {
    tablets_ = std::move(tablets);
    QMetaObject::invokeMethod(this, &TabletSection::rebuild, Qt::QueuedConnection);
    setVisible(!tablets_.empty());
}

void TabletSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QGroupBox::changeEvent(event);
}

void TabletSection::rebuild() {
    setTitle(AppLocale::localized("Tablets"));
    // In place, so a refresh that finds the same tablets moves nothing on the page.
    redrawRows(rows_, [this](QWidget* into) {
        auto* rows = static_cast<QVBoxLayout*>(into->layout());
        rows->addWidget(symbolLabel(AppLocale::localized("Experimental: not yet tried with a tablet."), "applications-science",
                                    QStyle::SP_MessageBoxInformation, into, true, true));
        for (const auto& tablet : tablets_) {
            auto* row = new QWidget(into);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(symbolLabel(QString::fromStdString(tablet.name), "computer", QStyle::SP_ComputerIcon, row));
            line->addStretch(1);
            auto* button =
                new QPushButton(tablet.connected ? AppLocale::localized("Disconnect") : AppLocale::localized("Connect"), row);
            button->setObjectName(QStringLiteral("tablet:") + QString::fromStdString(tablet.name));
            // What the click asks for travels with the button (a row kept in place keeps
            // its connection).
            button->setProperty("tabletName", QString::fromStdString(tablet.name));
            // The state as drawn, which the click turns round: a button drawn for a connected
            // tablet sends false, one for an unconnected tablet sends true.
            button->setProperty("tabletConnected", tablet.connected);
            connect(button, &QPushButton::clicked, this, [this, button] {
                // The button does not wait for the system: the list shows the old state until
                // the refresh a moment later.
                apis_.setSidecar(button->property("tabletName").toString().toStdString(),
                                 !button->property("tabletConnected").toBool());
                // Started after the request, so the wait counts from it.
                refreshTimer_.start();
            });
            line->addWidget(button);
            rows->addWidget(row);
        }
    });
}

// ---- a display page's "Connection" section ------------------------------------------------

DisplayConnectionSection::DisplayConnectionSection(DisplayInfo display, ConnectionController& connection,
                                                   DisplayManager& manager, SettingsViewModel& settings, QWidget* parent)
    : QGroupBox(parent), display_(std::move(display)), connection_(connection) {
    setObjectName(QStringLiteral("displayConnectionSection"));
    auto* outer = new QVBoxLayout(this);
    rows_ = makeRowsContainer(this, false);
    outer->addWidget(rows_);
    // The refusal depends on the other displays and on the risky-settings switch; the rows
    // follow one turn later, and only while the section is on screen.
    whenShown_ = new RedrawWhenShown(this, [this] { rebuild(); });
    auto later = [this] {
        QMetaObject::invokeMethod(this, [this] { whenShown_->request(); }, Qt::QueuedConnection);
    };
    // The manager and the settings are not kept as members here; only their signals matter to this
    // section.
    connect(&manager, &DisplayManager::displaysChanged, this, later);
    connect(&settings, &SettingsViewModel::settingsChanged, this, later);
    connect(&connection_, &ConnectionController::disconnectedChanged, this, later);
    rebuild();
}

// The display is replaced before the redraw, since the refusal is worked out from display_. This
// redraw is direct and does not wait for the section to be shown.
void DisplayConnectionSection::setDisplay(DisplayInfo display) {
    display_ = std::move(display);
    rebuild();
}

void DisplayConnectionSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QGroupBox::changeEvent(event);
}

void DisplayConnectionSection::rebuild() {
    setTitle(AppLocale::localized("Connection"));
    redrawRows(rows_, [this](QWidget* into) {
        auto* rows = static_cast<QVBoxLayout*>(into->layout());
        // A refusal takes the place of everything else: its text, used as the key for the
        // translation, is the only row, and the return leaves out the button and the note.
        if (const auto refusal = connection_.refusal(display_)) {
            auto* label = symbolLabel(AppLocale::localized(refusal->c_str()), "dialog-information",
                                      QStyle::SP_MessageBoxInformation, into, true);
            label->setObjectName(QStringLiteral("refusal"));
            rows->addWidget(label);
            return;
        }
        auto* row = new QWidget(into);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        column->addWidget(new QLabel(AppLocale::localized("Switch this display off"), row));
        column->addWidget(secondaryLabel(AppLocale::localized("The system stops using it, as if its cable were pulled. Switch it back "
                                                         "on from the Arrangement page; it also returns when Vistrel quits."),
                                    true, row));
        // The layout takes the column over, which was made without a parent; the stretch leaves
        // the button only the width it needs.
        line->addLayout(column, 1);
        auto* off = new QPushButton(AppLocale::localized("Switch Off"), row);
        off->setObjectName(QStringLiteral("switchOff"));
        // Reads display_ when clicked, so after setDisplay the button acts on the new display, not
        // on the one it was drawn for.
        connect(off, &QPushButton::clicked, this, [this] { connection_.disconnect(display_, true); });
        line->addWidget(off);
        rows->addWidget(row);
        // The note goes below the row, for external displays and TVs only; other kinds that are
        // not refused get the button alone.
        if (display_.kind == DisplayKind::external || display_.kind == DisplayKind::tv) {
            auto* note = symbolLabel(AppLocale::localized("Experimental: not yet tried on a real monitor."), "applications-science",
                                     QStyle::SP_MessageBoxInformation, into, true, true);
            note->setObjectName(QStringLiteral("experimental"));
            rows->addWidget(note);
        }
    });
}

} // namespace vistrel
