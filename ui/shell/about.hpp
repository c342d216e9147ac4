#pragma once
// The About window: icon, name, summary, version with build number, release date, the
// backend the program runs on, the rights line and two links. The version data are
// settings of the build.

#include <map>
#include <optional>
#include <string>

#include <QDate>
#include <QLocale>
#include <QString>

class QWidget;

namespace vistrel {

struct AboutInfo {
    std::string version;
    std::string build;
    // Year, month and day as written; not checked against a calendar here.
    struct Day {
        int year = 0;
        int month = 0;
        int day = 0;
        friend bool operator==(const Day&, const Day&) = default;
    };
    std::optional<Day> releaseDate;

    friend bool operator==(const AboutInfo&, const AboutInfo&) = default;

    // From the build's information: "version", "build", "releaseDate" (year-month-day;
    // the text split at "-", the pieces that are whole numbers kept, exactly three needed).
    static AboutInfo fromInfo(const std::map<std::string, std::string>& info);
    // What this build says about itself.
    static AboutInfo current();

    // "1.4 (27)"; the version alone when the build is empty or the same.
    QString versionText() const;
    // The release day; nothing without one or when the calendar has no such day.
    std::optional<QDate> releaseDay() const;
    // The day abbreviated in `locale` ("Mar 14, 2026", "14 thg 3, 2026").
    static QString abbreviated(const QDate& day, const QLocale& locale);
};

namespace AboutWindow {

// The backend the program runs on, "x11" or "sim", shown as it is.
void setBackendDescription(const QString& text);
// Brings the open window forward, or makes a new one in the language chosen now.
void show();
// The window last made (tests); null before the first show().
QWidget* window();

} // namespace AboutWindow

} // namespace vistrel
