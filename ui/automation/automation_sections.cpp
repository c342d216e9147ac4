/*
 * Builds the automation controls with the display groups and diagnostics sections below them, and
 * keeps those controls in step with the settings, the token and the HTTP server. A change by the
 * user is only written to the settings; their change signal, like the server's status signal, then
 * requests refresh(), which sets the controls from the stored state. While refresh() runs,
 * refreshing_ keeps the controls' own signals from being written back as edits. token_ is a cached
 * copy, read when HTTP goes from off to on and replaced when the user asks for a new one. The
 * widgets must all exist before the first refresh(), which uses them unchecked.
 */
#include "ui/automation/automation_sections.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "services/automation/automation_token.hpp"
#include "services/language/app_locale.hpp"
#include "core/records/app_settings_check.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/automation/display_groups_section.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {
namespace {

// The mask has this length whatever the token's length, even when there is none, so it doesn't
// give the length away.
constexpr int kHiddenTokenBullets = 16;

// A verbatim example: monospaced, selectable, caption sized, secondary colour.
QLabel* example(const QString& text, QWidget* parent) {
    auto* label = secondaryLabel(text, true, parent);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is read from the label before its font is replaced: the family comes from the
    // system's fixed font, the size from the caption style.
    mono.setPointSizeF(label->font().pointSizeF());
    label->setFont(mono);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The curl example contains "<token>", which automatic format detection could take for markup
    // and swallow.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// These are quotes for the shell: without them the & in the link would end the command there, and
// < and > in the header would redirect. Quotes inside the text are not escaped, so it must not
// contain any.
QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

// The argument is moved into services_ first, so the body has to read services_ and not the
// parameter.
AutomationSections::AutomationSections(AutomationPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("automationSections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(automationSection());
    // Without displays there is no groups section, and the page goes on with the next one.
    if (services_.displays) {
        groups_ = new DisplayGroupsSection(services_.settings, *services_.displays, services_.brightness, this);
        layout->addWidget(groups_);
    }
    diagnostics_ = new SettingsDiagnosticsSection(services_.database, &services_.settings, services_.diagnostics,
                                                  services_.logWindow, this);
    layout->addWidget(diagnostics_);

    // Both signals go through this one object, which is also the context of the connections, so
    // they end when it is destroyed.
    auto* whenShown = new RedrawWhenShown(this, [this] { refresh(); });
    connect(&services_.settings, &SettingsViewModel::settingsChanged, whenShown, [whenShown] { whenShown->request(); });
    if (services_.server)
        connect(services_.server, &AutomationServer::httpStatusChanged, whenShown, [whenShown] { whenShown->request(); });
    // The section comes into view with the page: the token is read then, if HTTP is on.
    httpWasOn_ = services_.settings.settings().displaysHTTPEnabled;
    // httpWasOn_ is set before the first refresh(), so refresh() doesn't take HTTP that was on
    // from the start for a change and read the token a second time. That is also why the token has
    // to be read here.
    if (httpWasOn_) fetchToken();
    refresh();
}

// For port 56002 the address ends in ":56002/display/get". "<token>" stays a placeholder, so the
// real token doesn't appear on the page through this line, even while it is hidden above.
QString AutomationSections::curlExample(std::int64_t port) {
    return QStringLiteral("curl -H ") + quoted(QStringLiteral("Authorization: Bearer <token>")) + QLatin1Char(' ') +
           quoted(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/display/get"));
}

QWidget* AutomationSections::automationSection() {
    auto* box = new QGroupBox(AppLocale::localized("Automation"), this);
    box->setObjectName(QStringLiteral("automationSection"));
    auto* rows = new QVBoxLayout(box);
    busNote_ = secondaryLabel(QString(), true, box);
    busNote_->setObjectName(QStringLiteral("busNote"));
    rows->addWidget(busNote_);
    retellBus();

    automation_ = new QCheckBox(AppLocale::localized("Take display commands from the command line and from links"), box);
    automation_->setObjectName(QStringLiteral("displaysAutomation"));
    connect(automation_, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked() in refresh() emits toggled as well. Without the guard, showing a setting
        // would store it again and set off another change signal.
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysAutomation = on; });
    });
    rows->addWidget(automation_);

    examples_ = new QWidget(box);
    examples_->setObjectName(QStringLiteral("examples"));
    auto* exampleRows = new QVBoxLayout(examples_);
    exampleRows->setContentsMargins(0, 0, 0, 0);
    exampleRows->setSpacing(2);
    exampleRows->addWidget(example(services_.executable + QStringLiteral(" display set display=main brightness=60%"), examples_));
    // exampleToggle follows the & directly, so it has to be finished query text.
    auto* link = example(
        QStringLiteral("xdg-open ") + quoted(QStringLiteral("vistrel://display/toggle?display=main&") + services_.exampleToggle),
        examples_);
    link->setObjectName(QStringLiteral("linkExample"));
    exampleRows->addWidget(link);
    exampleRows->addWidget(secondaryLabel(
        AppLocale::localized("Commands: get, set, toggle, perform. A display is chosen with display=main, pointer, builtin "
                             "or all, with name=…, or with group=…."),
        true, examples_));
    rows->addWidget(examples_);

    http_ = new QCheckBox(AppLocale::localized("Take them over HTTP on this computer"), box);
    http_->setObjectName(QStringLiteral("displaysHTTPEnabled"));
    connect(http_, &QCheckBox::toggled, this, [this](bool on) {
        // Nothing else is done here: the edit raises the settings signal, and the refresh() that
        // follows reads the token and shows the rows. HTTP switched on elsewhere takes the same
        // path.
        if (!refreshing_) services_.settings.edit([on](AppSettings& s) { s.displaysHTTPEnabled = on; });
    });
    rows->addWidget(http_);

    httpRows_ = new QWidget(box);
    httpRows_->setObjectName(QStringLiteral("httpRows"));
    auto* httpLayout = new QVBoxLayout(httpRows_);
    httpLayout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout();
    port_ = new QSpinBox(httpRows_);
    port_->setObjectName(QStringLiteral("port"));
    // The range is set before valueChanged is connected. A new spin box holds 0, and the range
    // moves that up to the minimum and emits the signal; with the handler connected already,
    // merely building the page would store that port.
    port_->setRange(int(settings_check::kHTTPPortMinimum), int(settings_check::kHTTPPortMaximum));
    port_->setSingleStep(1);
    port_->setGroupSeparatorShown(false);
    // Room for one digit more than the longest port, 65535, plus 48 pixels beside the text.
    port_->setMaximumWidth(port_->fontMetrics().horizontalAdvance(QStringLiteral("655350")) + 48);
    connect(port_, &QSpinBox::valueChanged, this, [this](int port) {
        // The guard matters most here, because refresh() shows a clamped value. A stored 80
        // appears as the minimum, and without the guard just opening the page would save that
        // minimum over it.
        if (!refreshing_) services_.settings.edit([port](AppSettings& s) { s.displaysHTTPPort = port; });
    });
    form->addRow(AppLocale::localized("Port"), port_);

    // The token on a line of its own, whole and selectable; its buttons under it.
    auto* tokenColumn = new QVBoxLayout();
    tokenColumn->setSpacing(4);
    tokenText_ = new QLabel(httpRows_);
    tokenText_->setObjectName(QStringLiteral("token"));
    tokenText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // While the token is hidden, selecting this text yields only the bullets. The Copy button
    // takes token_ itself.
    tokenText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    tokenText_->setTextFormat(Qt::PlainText);
    tokenColumn->addWidget(tokenText_);
    auto* tokenRow = new QHBoxLayout();
    showHide_ = new QPushButton(httpRows_);
    showHide_->setObjectName(QStringLiteral("showToken"));
    connect(showHide_, &QPushButton::clicked, this, [this] {
        // No setting changes here, so no signal would follow; refresh() is called directly to
        // update the text and the button's caption together.
        showToken_ = !showToken_;
        refresh();
    });
    tokenRow->addWidget(showHide_);
    auto* copy = new QPushButton(themedIcon("edit-copy", QStyle::SP_FileIcon, this), AppLocale::localized("Copy"), httpRows_);
    copy->setObjectName(QStringLiteral("copyToken"));
    connect(copy, &QPushButton::clicked, this, [this] {
        // The real token, shown or not.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // With no token this leaves an empty text, and what was on the clipboard before is gone.
        clipboard->setText(token_);
    });
    tokenRow->addWidget(copy);
    auto* renew = new QPushButton(themedIcon("view-refresh", QStyle::SP_BrowserReload, this), AppLocale::localized("New"), httpRows_);
    renew->setObjectName(QStringLiteral("newToken"));
    connect(renew, &QPushButton::clicked, this, [this] {
        // Every program that uses the token stops working until it gets the new one.
        if (!confirmNewToken()) return;
        // Renewing is no settings change either, so refresh() has to be called for the new token
        // to appear. It also looks again for a problem, in case no token came back.
        token_ = services_.token ? QString::fromStdString(services_.token->renew()) : QString();
        refresh();
    });
    tokenRow->addWidget(renew);
    tokenRow->addStretch(1);
    tokenColumn->addLayout(tokenRow);
    form->addRow(AppLocale::localized("Token"), tokenColumn);
    httpLayout->addLayout(form);
    tokenProblemText_ = new QLabel(httpRows_);
    tokenProblemText_->setWordWrap(true);
    tokenProblemText_->setTextInteractionFlags(Qt::TextSelectableByMouse); // the command can be copied
    setTone(tokenProblemText_, Tone::warning);
    // refresh() hides or shows the whole row, so the icon never stands there without its text.
    tokenProblem_ = symbolRow(httpRows_, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this), tokenProblemText_);
    tokenProblem_->setObjectName(QStringLiteral("tokenProblem"));
    httpLayout->addWidget(tokenProblem_);
    httpProblemText_ = new QLabel(httpRows_);
    httpProblemText_->setObjectName(QStringLiteral("httpProblemText"));
    httpProblemText_->setWordWrap(true);
    setTone(httpProblemText_, Tone::warning);
    httpProblem_ = symbolRow(httpRows_, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this), httpProblemText_);
    httpProblem_->setObjectName(QStringLiteral("httpProblem"));
    httpLayout->addWidget(httpProblem_);
    // Created empty, because the text depends on the port; refresh() fills it in.
    curl_ = example(QString(), httpRows_);
    curl_->setObjectName(QStringLiteral("curlExample"));
    httpLayout->addWidget(curl_);
    tokenPlace_ = secondaryLabel(QString(), true, httpRows_);
    tokenPlace_->setObjectName(QStringLiteral("tokenPlace"));
    httpLayout->addWidget(tokenPlace_);
    rows->addWidget(httpRows_);

    auto* footer = secondaryLabel(AppLocale::localized("A link can come from a web page or a document, which is why links are "
                                                       "off until you turn them on. A change that could leave a display "
                                                       "unusable still asks to be kept."),
                                  true, box);
    rows->addWidget(footer);
    return box;
}

// arg() replaces each occurrence of %1, so the path lands both in the explanation and in the
// command: for /tmp/d it reads "data folder /tmp/d" and "chmod 700 /tmp/d". A general failure
// leaves the switch and gets the last text, which names no path. There is no default case, so a
// compiler can warn when a new kind isn't handled.
QString AutomationSections::tokenProblemText(const SecretProblem& problem) {
    const QString path = QString::fromStdString(problem.path);
    switch (problem.kind) {
    case SecretProblem::Kind::folderNotPrivate:
        return AppLocale::localized("No token can be kept, so every HTTP request is refused: other users can open the "
                                    "data folder %1. Make it private with “chmod 700 %1”; the next request then makes "
                                    "the token.")
            .arg(path);
    case SecretProblem::Kind::fileNotPrivate:
        return AppLocale::localized("The token file %1 can be read by other users, so it is not used and every HTTP "
                                    "request is refused. Make it private with “chmod 600 %1”, or delete it to get a new "
                                    "token.")
            .arg(path);
    case SecretProblem::Kind::failed: break;
    }
    return AppLocale::localized("No token could be read or kept, so every HTTP request is refused. The log says why.");
}

bool AutomationSections::confirmNewToken() {
    // A caller can supply its own answer; the message box, which blocks until it is closed, is
    // then never created.
    if (services_.confirmNewToken) return services_.confirmNewToken();
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setText(AppLocale::localized("Make a new token?"));
    box.setInformativeText(AppLocale::localized("Programs that use the current token can't reach Vistrel until they are "
                                                "given the new one."));
    QPushButton* make = box.addButton(AppLocale::localized("Make a New Token"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // Pressing Enter keeps the current token; a new one takes a deliberate click.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The button was added with its own text and has no standard code, so the clicked button is
    // compared by pointer. Escape counts as Cancel and gives false.
    return box.clickedButton() == make;
}

// With the token kept nowhere, only the first sentence is returned; the other two places add where
// it is.
QString AutomationSections::tokenPlaceText(AutomationToken::Place place) {
    QString text = AppLocale::localized("Only programs on this computer can reach it, and each request needs the token.");
    switch (place) {
    case AutomationToken::Place::secretStore:
        return text + QLatin1Char(' ') + AppLocale::localized("The token is kept in the secret store.");
    case AutomationToken::Place::file:
        return text + QLatin1Char(' ') +
               AppLocale::localized("No secret store answered, so the token is kept in a file in Vistrel's data folder "
                                    "that only you can read.");
    case AutomationToken::Place::nowhere: break;
    }
    return text;
}

// An empty result means there is nothing to report, and refresh() hides the row on it. The first
// two problems name the port the server tried. An unusable port names the stored setting instead,
// so a stored 80 gives "The stored port 80 is not one from 1024 to 65535".
QString AutomationSections::httpProblemText(const HttpStatus& status) {
    using State = HttpStatus::State;
    switch (status.state) {
    case State::portInUse:
        return AppLocale::localized("Port %1 is in use by another program, so HTTP requests don't reach Vistrel. "
                                    "Vistrel keeps trying and answers once the port is free; or choose another port.")
            .arg(status.port);
    case State::failed:
        return AppLocale::localized("Vistrel can't listen on port %1, so HTTP requests don't reach it. It keeps "
                                    "trying; the log says why.")
            .arg(status.port);
    case State::portUnusable:
        return AppLocale::localized("The stored port %1 is not one from 1024 to 65535, so nothing listens. Choose a "
                                    "port here.")
            .arg(status.setting);
    case State::off:
    case State::listening: break;
    }
    return {};
}

// An empty token_ stands for "no token", whether the service is absent or had none to give.
// refresh() asks for the reason only in that case.
void AutomationSections::fetchToken() {
    token_ = services_.token ? QString::fromStdString(services_.token->current()) : QString();
}

void AutomationSections::retellBus() {
    // Said only while it holds: without a session bus (or with the name taken) the actions
    // are not there.
    const bool offered = !services_.busOffersActions || services_.busOffersActions();
    // Without a callback to ask, the actions are taken to be offered.
    busNote_->setText(offered ? AppLocale::localized("The session bus offers Vistrel's display actions under "
                                                     "“com.qelvora.vistrel”: brightness, resolution, switching "
                                                     "settings on and off, inputs, and more. They need nothing "
                                                     "turned on here.")
                              : AppLocale::localized("Vistrel's display actions are not on the session bus: there "
                                                     "is no session bus here, or another program holds "
                                                     "“com.qelvora.vistrel”. The log says which."));
}

void AutomationSections::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // None of the signals connected in the constructor is about the bus, so the state is asked for
    // again each time the page is shown.
    retellBus(); // the bus may have come since
}

void AutomationSections::refresh() {
    // Has to be set before the first setter and cleared after the last one. An early return in
    // between would leave it set, and from then on the user's changes would be ignored.
    refreshing_ = true;
    retellBus();
    const AppSettings& s = services_.settings.settings();
    // HTTP switched on (here or elsewhere): the token is read, made on first use.
    if (s.displaysHTTPEnabled && !httpWasOn_) fetchToken();
    // Updated after the comparison, so the token is read once for each change from off to on.
    // Refreshes while HTTP stays on keep the cached token; switching it off and on again reads it
    // anew.
    httpWasOn_ = s.displaysHTTPEnabled;

    automation_->setChecked(s.displaysAutomation);
    examples_->setVisible(s.displaysAutomation);
    http_->setChecked(s.displaysHTTPEnabled);
    httpRows_->setVisible(s.displaysHTTPEnabled);
    // Clamped as a 64-bit number before the conversion to int, so a huge stored value can't wrap
    // into a plausible port: 70000 shows as 65535. Only the display is limited; the stored number
    // stays as it is until the user picks another.
    port_->setValue(static_cast<int>(
        std::clamp<std::int64_t>(s.displaysHTTPPort, settings_check::kHTTPPortMinimum, settings_check::kHTTPPortMaximum)));
    tokenText_->setText(showToken_ ? token_ : QString(kHiddenTokenBullets, QChar(0x2022)));
    // A problem counts only while there is no token, so a token in hand hides the warning. The &*
    // turns what problem() holds into a plain pointer, which can be null for "none".
    const auto* problem = services_.token && token_.isEmpty() && services_.token->problem()
                              ? &*services_.token->problem()
                              : nullptr;
    tokenProblem_->setVisible(problem != nullptr);
    if (problem) tokenProblemText_->setText(tokenProblemText(*problem));
    showHide_->setText(showToken_ ? AppLocale::localized("Hide") : AppLocale::localized("Show"));
    // The example names the port requests go to, and says so when they don't get there.
    const HttpStatus status = services_.server ? services_.server->httpStatus() : HttpStatus{};
    // With HTTP off the text is empty whatever state the server reports, so no warning is prepared
    // for something the user has switched off.
    const QString notReached = s.displaysHTTPEnabled ? httpProblemText(status) : QString();
    httpProblem_->setVisible(!notReached.isEmpty());
    httpProblemText_->setText(notReached);
    curl_->setVisible(status.state != HttpStatus::State::portUnusable);
    // The server's port comes first, as that is the one it deals with. When the status has none
    // (0), the stored setting is used: 0 with 56002 stored gives an example for 56002.
    curl_->setText(curlExample(status.port != 0 ? status.port : s.displaysHTTPPort));
    // Without a token service the place is "nowhere", so the text makes no claim about where a
    // token is kept.
    tokenPlace_->setText(tokenPlaceText(services_.token ? services_.token->place() : AutomationToken::Place::nowhere));
    refreshing_ = false;
}

} // namespace vistrel
