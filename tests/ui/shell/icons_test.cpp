// Every icon the program names exists whatever the desktop's icon theme: a name missing
// from the desktop's theme comes from breeze (or breeze-dark), installed with the program.
// The list below is checked against the sources, so a new name cannot slip past it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QRegularExpression>
#include <QSet>

#include "tests/support/widget_application.hpp"
#include "ui/shell/appearance.hpp"

namespace vistrel {
namespace {

// Every theme icon name the interface asks for.
const QStringList& iconNames() {
    static const QStringList names = {
        "application-exit", "applications-science", "audio-volume-high", "audio-volume-low", "audio-volume-medium",
        "audio-volume-muted", "battery-caution", "brightness-high", "brightness-low", "computer", "computer-laptop",
        "contrast", "dialog-information", "dialog-question", "dialog-warning", "document-export", "document-import",
        "document-open", "document-properties", "document-save", "document-save-as", "edit-clear", "edit-copy",
        "edit-delete", "edit-find", "edit-undo", "emblem-default-symbolic", "emblem-ok-symbolic", "emblem-unavailable",
        "format-font-size-more", "go-next", "input-keyboard", "input-tablet", "list-add", "list-remove",
        "media-playback-stop", "network-wired-disconnected", "network-wireless", "non-starred-symbolic",
        "object-flip-horizontal", "object-locked", "preferences-desktop-display", "preferences-system",
        "security-medium", "starred-symbolic",
        "system-run", "system-software-update", "tablet", "text-x-generic", "transform-crop", "video-display",
        "video-television", "view-dual-symbolic", "view-grid", "view-more-symbolic", "view-refresh", "view-restore",
        "weather-clear-night", "window-new", "zoom-fit-best",
    };
    return names;
}

// Texts of the same shape in the sources that name no icon.
const QSet<QString>& notIcons() {
    static const QSet<QString> names = {"breeze-dark", "vistrel-app", "vistrel-watcher", "vistrel-app-icon", "nlohmann-json",
                                        "redshift-gtk"};
    return names;
}

// The icon names a theme's folders hold, read once per theme.
const QSet<QString>& namesIn(const QString& theme) {
    static QHash<QString, QSet<QString>> read;
    auto it = read.find(theme);
    if (it != read.end()) return *it;
    QSet<QString> names;
    for (const QString& root : QIcon::themeSearchPaths()) {
        QDirIterator files(root + QLatin1Char('/') + theme, {QStringLiteral("*.svg"), QStringLiteral("*.png")},
                           QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) names.insert(QFileInfo(files.next()).completeBaseName());
    }
    return *read.insert(theme, names);
}

bool inTheme(const QString& theme, const QString& name) { return namesIn(theme).contains(name); }

class Icons : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication("test_ui_shell"); }
};

TEST_F(Icons, EveryNameTheSourcesUseIsListed) {
    const QString root = QStringLiteral(VISTREL_SOURCE_DIR);
    // Lower-case words joined by dashes: the shape of a freedesktop icon name.
    const QRegularExpression shape(QStringLiteral("\"([a-z][a-z0-9]*(?:-[a-z0-9]+)+)\""));
    QSet<QString> found;
    for (const char* folder : {"ui", "app"}) {
        QDirIterator files(root + QLatin1Char('/') + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const auto& match : shape.globalMatch(text)) found.insert(match.captured(1));
        }
    }
    ASSERT_FALSE(found.isEmpty());
    for (const QString& name : found) {
        if (notIcons().contains(name)) continue;
        EXPECT_TRUE(iconNames().contains(name)) << name.toStdString() << ": an icon name this test does not know";
    }
}

TEST_F(Icons, EveryNameExistsWithoutTheDesktopsOwnTheme) {
    useFallbackIcons(false); // makes sure the system's icon folder is searched
    ASSERT_TRUE(inTheme(QString::fromLatin1(kFallbackIconTheme), QStringLiteral("video-display")))
        << "breeze-icon-theme is not installed (scripts/install-deps)";
    const QString before = QIcon::themeName();
    // A bare window manager: no theme of its own beyond hicolor.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    for (bool dark : {false, true}) {
        useFallbackIcons(dark);
        const QString fallback = QString::fromLatin1(dark ? kFallbackDarkIconTheme : kFallbackIconTheme);
        EXPECT_EQ(QIcon::fallbackThemeName(), fallback);
        for (const QString& name : iconNames()) {
            EXPECT_TRUE(inTheme(fallback, name)) << name.toStdString() << " is not in " << fallback.toStdString();
            EXPECT_TRUE(QIcon::hasThemeIcon(name)) << name.toStdString() << " with " << fallback.toStdString();
            EXPECT_FALSE(QIcon::fromTheme(name).pixmap(16, 16).isNull()) << name.toStdString();
        }
    }
    // The sidebar's display kinds each get an icon of their own, not one monitor for all.
    QList<QImage> drawn;
    for (const char* name : {"computer-laptop", "video-display", "video-television", "network-wireless", "tablet"}) {
        const QImage image = QIcon::fromTheme(QString::fromLatin1(name)).pixmap(16, 16).toImage();
        EXPECT_FALSE(drawn.contains(image)) << name;
        drawn << image;
    }
    QIcon::setThemeName(before);
}

} // namespace
} // namespace vistrel
