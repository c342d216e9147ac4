/*
 * Builds the About window on demand from version data compiled into the program. AboutInfo turns
 * the build's text values into a version line and a checked date; build() reads them through
 * AboutInfo::current() and stacks the labels from top to bottom. show() decides between bringing
 * the open window forward and building a new one. Two function-local statics carry the shared
 * state: the backend text and a pointer to the window last made. The backend text is read only
 * while a window is built, so setBackendDescription() has to run before the show() that should
 * display it.
 */
#include "ui/shell/about.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "services/language/app_locale.hpp"
#include "ui/shell/app_icon.hpp"
#include "ui/common/close_on_escape.hpp"
#include "ui/common/section_style.hpp"

namespace vistrel {

namespace {

// An empty result, not 0, marks a piece that is no number or overflows an int, so fromInfo() can
// drop it. Leading zeros are fine in base 10: "03" gives 3.
std::optional<int> wholeNumber(const QString& piece) {
    bool ok = false;
    const int value = piece.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Created on first use and empty until it is set; build() then leaves the backend row out.
QString& backend() {
    static QString text;
    return text;
}

// The QPointer turns null by itself once the widget is destroyed, so show() and window() never
// follow a dangling pointer.
QPointer<QWidget>& current() {
    static QPointer<QWidget> window;
    return window;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    QLabel* label = secondaryLabel(text, false, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Returns the window still hidden and without a parent. The labels are its children and are
// deleted with it.
QWidget* build() {
    const AboutInfo info = AboutInfo::current();
    // Follows the language chosen in the program, so that the month name matches the translated
    // text around it.
    const QLocale locale(AppLocale::selected().rawValue());

    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("aboutWindow"));
    window->setWindowTitle(AppLocale::localized("About Vistrel"));
    closeOnEscape(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(0);

    auto* icon = new QLabel(window);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("com.qelvora.vistrel"), appIcon()).pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(10);

    auto* name = new QLabel(QStringLiteral("Vistrel"), window);
    QFont title = name->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.5);
    name->setFont(title);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    layout->addSpacing(4);
    layout->addWidget(secondary(AppLocale::localized("Every display of your computer, from the system tray."), window));
    layout->addSpacing(14);

    auto* version = new QLabel(AppLocale::localized("Version %1").arg(info.versionText()), window);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(version);
    // Without a valid day both the row and the gap above it are left out.
    if (const auto day = info.releaseDay()) {
        layout->addSpacing(2);
        auto* released = new QLabel(AppLocale::localized("Released %1").arg(AboutInfo::abbreviated(*day, locale)), window);
        released->setObjectName(QStringLiteral("released"));
        released->setAlignment(Qt::AlignCenter);
        layout->addWidget(released);
    }
    if (!backend().isEmpty()) {
        layout->addSpacing(2);
        auto* running = new QLabel(AppLocale::localized("Display backend: %1").arg(backend()), window);
        running->setObjectName(QStringLiteral("backend"));
        running->setAlignment(Qt::AlignCenter);
        layout->addWidget(running);
    }
    layout->addSpacing(14);
    layout->addWidget(secondary(AppLocale::localized("© 2026 Qelvora. All rights reserved."), window));
    layout->addSpacing(14);

    auto* links = new QHBoxLayout();
    links->setSpacing(18);
    links->addStretch(1);
    auto link = [window](const QString& address, const QString& text, const char* objectName) {
        // The label is rich text, so both values are escaped. They go in through one arg() call,
        // which keeps a percent escape in the address from being taken for a placeholder.
        auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()),
                                 window);
        label->setObjectName(QString::fromLatin1(objectName));
        label->setOpenExternalLinks(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        return label;
    };
    links->addWidget(link(QStringLiteral(VISTREL_WEBSITE), AppLocale::localized("Website"), "website"));
    links->addWidget(link(QStringLiteral(VISTREL_SOURCE_URL), QStringLiteral(VISTREL_SOURCE_LABEL), "source"));
    links->addStretch(1);
    layout->addLayout(links);

    // 320 points of content; the height follows the wrapped texts.
    const int width = 320 + 28 + 28;
    // The width passed here, 376, includes the side margins, which the layout subtracts before it
    // wraps the texts.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    window->setFixedSize(width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Needs the fixed size set above. The centre is that of the area left free by panels;
        // without a primary screen the window is not positioned here.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

} // namespace

AboutInfo AboutInfo::fromInfo(const std::map<std::string, std::string>& info) {
    AboutInfo about;
    if (auto it = info.find("version"); it != info.end()) about.version = it->second;
    if (auto it = info.find("build"); it != info.end()) about.build = it->second;
    if (auto it = info.find("releaseDate"); it != info.end()) {
        std::vector<int> numbers;
        // "2026-03-14" gives 2026, 3, 14. "2026-03" gives two numbers and leaves the date unset,
        // while "2026-02-30" passes here and is turned down by releaseDay().
        for (const QString& piece : QString::fromStdString(it->second).split(QLatin1Char('-'), Qt::SkipEmptyParts))
            if (auto n = wholeNumber(piece)) numbers.push_back(*n);
        if (numbers.size() == 3) about.releaseDate = Day{numbers[0], numbers[1], numbers[2]};
    }
    return about;
}

AboutInfo AboutInfo::current() {
    return fromInfo({{"version", VISTREL_VERSION}, {"build", VISTREL_BUILD_NUMBER}, {"releaseDate", VISTREL_RELEASE_DATE}});
}

QString AboutInfo::versionText() const {
    const QString v = QString::fromStdString(version);
    if (!build.empty() && build != version) return QStringLiteral("%1 (%2)").arg(v, QString::fromStdString(build));
    return v;
}

std::optional<QDate> AboutInfo::releaseDay() const {
    if (!releaseDate) return std::nullopt;
    const QDate day(releaseDate->year, releaseDate->month, releaseDate->day);
    if (!day.isValid()) return std::nullopt;
    return day;
}

QString AboutInfo::abbreviated(const QDate& day, const QLocale& locale) {
    // The locale's long date without the weekday, its month names shortened.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The longest form goes first: removing the bare "dddd" from "dddd, MMMM d, yyyy" would leave
    // the comma behind. That format becomes "MMM d, yyyy", as in "Mar 14, 2026".
    for (const QString& weekday : {QStringLiteral("dddd, "), QStringLiteral("dddd "), QStringLiteral("dddd")})
        format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(day, format.trimmed());
}

namespace AboutWindow {

void setBackendDescription(const QString& text) { backend() = text; }

QWidget* window() { return current().data(); }

void show() {
    QPointer<QWidget>& shown = current();
    if (!shown || !shown->isVisible()) {
        // A closed window is never reused: the new one speaks the language chosen now.
        if (shown) shown->deleteLater();
        // Assigning through the reference updates what window() returns. The old window, if there
        // is one, is deleted later from the event loop, which no longer affects this pointer.
        shown = build();
        shown->show();
    }
    shown->raise();
    shown->activateWindow();
}

} // namespace AboutWindow

} // namespace vistrel
