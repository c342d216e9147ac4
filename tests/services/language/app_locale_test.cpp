#include "services/language/app_locale.hpp"

#include "services/automation/automation_client.hpp"
#include "services/common/preferences.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

// Readable failure messages for texts (QString lives in the global namespace).
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace vistrel;

namespace {

class AppLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        AppLocale::usePreferences(prefs.get());
        AppLocale::useSystemLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        AppLocale::usePreferences(nullptr);
        AppLocale::useSystemLocale(std::nullopt);
    }
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
};

} // namespace

TEST(AppLocaleValue, RawValuesAreExact) {
    EXPECT_EQ(AppLocale::fromRawValue("en"), AppLocale(AppLocale::en));
    EXPECT_EQ(AppLocale::fromRawValue("vi"), AppLocale(AppLocale::vi));
    for (const char* other : {"", "EN", "Vi", "fr", "vi_VN", " en"}) {
        EXPECT_FALSE(AppLocale::fromRawValue(other)) << other;
    }
    EXPECT_EQ(AppLocale::allCases[0], AppLocale::en);
    EXPECT_EQ(AppLocale::allCases[1], AppLocale::vi);
    EXPECT_EQ(AppLocale(AppLocale::vi).rawValue(), "vi");
    EXPECT_EQ(AppLocale(AppLocale::vi).locale().language(), QLocale::Vietnamese);
}

TEST(AppLocaleValue, SystemDefaultFollowsTheSystemLanguage) {
    EXPECT_EQ(AppLocale::systemDefault(QLocale(QLocale::Vietnamese, QLocale::Vietnam)), AppLocale::vi);
    EXPECT_EQ(AppLocale::systemDefault(QLocale(QLocale::French, QLocale::France)), AppLocale::en);
    EXPECT_EQ(AppLocale::systemDefault(QLocale::c()), AppLocale::en);
}

TEST_F(AppLocaleTest, SelectedReadsThePreferenceElseTheSystem) {
    AppLocale::useSystemLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
    EXPECT_EQ(AppLocale::selected(), AppLocale::vi) << "missing on a Vietnamese system";
    prefs->setValue("languagePreference", "fr");
    EXPECT_EQ(AppLocale::selected(), AppLocale::vi) << "other text counts as missing";
    prefs->setValue("languagePreference", "en");
    EXPECT_EQ(AppLocale::selected(), AppLocale::en);

    AppLocale::useSystemLocale(QLocale(QLocale::German, QLocale::Germany));
    prefs->remove("languagePreference");
    EXPECT_EQ(AppLocale::selected(), AppLocale::en);
    prefs->setValue("languagePreference", "vi");
    EXPECT_EQ(AppLocale::selected(), AppLocale::vi);
}

TEST_F(AppLocaleTest, TextsBuiltAfterTheChangeUseTheNewLanguage) {
    EXPECT_EQ(AppLocale::localized("Keep"), "Keep");
    EXPECT_EQ(AppLocale::localized("Keep this display setting?"), "Keep this display setting?");

    prefs->setValue("languagePreference", "vi");
    EXPECT_FALSE(AppLocale::bundle().isEmpty()) << "the Vietnamese table is built in";
    EXPECT_EQ(AppLocale::localized("Keep"), QString::fromUtf8("Giữ lại"));
    EXPECT_EQ(AppLocale::localized("No such text yet"), "No such text yet") << "untranslated keys show in English";
}

// The command-line client has no Qt: it carries the Vietnamese of its few texts itself, and
// they must read as the table has them.
TEST_F(AppLocaleTest, TheClientsOwnTextsReadAsTheTableHasThem) {
    prefs->setValue("languagePreference", "vi");
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
    ::setenv("LANG", "vi_VN.UTF-8", 1);
    EXPECT_EQ(QString::fromStdString(notAnsweringLine(7)),
              AppLocale::localized("The running copy of Vistrel (pid %1) does not answer.").arg(7));
    EXPECT_EQ(QString::fromStdString(noSocketLine(7)),
              AppLocale::localized("Vistrel is already running (pid %1) but cannot take requests from another start.").arg(7));
    ::setenv("LANG", "en_GB.UTF-8", 1);
    EXPECT_EQ(notAnsweringLine(7), "The running copy of Vistrel (pid 7) does not answer.");
    // LANGUAGE's list comes first, unless the locale is C.
    ::setenv("LANGUAGE", "vi:en", 1);
    EXPECT_EQ(QString::fromStdString(notAnsweringLine(7)), QString::fromUtf8("Bản Vistrel đang chạy (pid 7) không phản hồi."));
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(notAnsweringLine(7), "The running copy of Vistrel (pid 7) does not answer.");
    for (const char* name : {"LC_ALL", "LANGUAGE", "LANG"}) ::unsetenv(name);
}

TEST_F(AppLocaleTest, CountsTakeTheLanguagesPluralForm) {
    struct Case {
        AppLocale language;
        int n;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {AppLocale::en, 1, "Going back in 1 second"},
        {AppLocale::en, 0, "Going back in 0 seconds"},
        {AppLocale::en, 15, "Going back in 15 seconds"},
        // Vietnamese has one form for every count.
        {AppLocale::vi, 1, "Sẽ hoàn tác sau 1 giây"},
        {AppLocale::vi, 15, "Sẽ hoàn tác sau 15 giây"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppLocale::localized("Going back in %n second(s)", nullptr, c.n, c.language), QString::fromUtf8(c.expected))
            << c.expected;
    }
    // The selected language's form, and an unknown key as written with its count filled in.
    prefs->setValue("languagePreference", "en");
    EXPECT_EQ(AppLocale::localized("Going back in %n second(s)", nullptr, 1), "Going back in 1 second");
    EXPECT_EQ(AppLocale::localized("%n thing(s) not yet translated", nullptr, 2), "2 thing(s) not yet translated");
    // English holds only plural forms: other keys stay as written.
    EXPECT_EQ(AppLocale::localized("Keep", AppLocale::en), "Keep");
}

TEST_F(AppLocaleTest, FollowSwapsTheInstalledTableLive) {
    AppLocale::follow();
    EXPECT_EQ(QCoreApplication::translate("Vistrel", "Go Back"), "Go Back");
    prefs->setValue("languagePreference", "vi");
    EXPECT_EQ(QCoreApplication::translate("Vistrel", "Go Back"), QString::fromUtf8("Hoàn tác"));
    EXPECT_EQ(QLocale().language(), QLocale::Vietnamese);
    prefs->setValue("languagePreference", "en");
    EXPECT_EQ(QCoreApplication::translate("Vistrel", "Go Back"), "Go Back");
}

namespace {

struct TableEntry {
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
    bool numerus = false; // a text about a count: its plural forms are in `forms`
    QStringList forms;
};

// The messages of a .ts file, in file order; nothing when it cannot be read.
std::optional<std::vector<TableEntry>> readTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::vector<TableEntry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("context")) {
            context.clear();
        } else if (xml.name() == QLatin1String("name") && context.isEmpty()) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            entries.push_back({context, {}, {}, {}, false, {}});
            entries.back().numerus = xml.attributes().value("numerus") == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source") && !entries.empty()) {
            entries.back().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && !entries.empty()) {
            entries.back().type = xml.attributes().value("type").toString();
            // A text about a count holds its plural forms as numerusform elements.
            if (!entries.back().numerus) entries.back().translation = xml.readElementText();
        } else if (xml.name() == QLatin1String("numerusform") && !entries.empty()) {
            entries.back().forms << xml.readElementText();
        }
    }
    if (xml.hasError()) return std::nullopt;
    return entries;
}

QString vietnameseTablePath() { return QStringLiteral(VISTREL_SOURCE_DIR "/resources/translations/vistrel_vi.ts"); }
QString englishTablePath() { return QStringLiteral(VISTREL_SOURCE_DIR "/resources/translations/vistrel_en.ts"); }

// The placeholders of a text, sorted and joined: Qt's %1..%99 (and %L1), the "%@" places
// and printf's %u, %d, %s; a translation may reorder them but must keep each one.
QString placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("%(?:L?[0-9]{1,2}|L?n|@|[dus])"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found.join(u' ');
}

// Keys whose Vietnamese reads the same as the English: names that are not translated.
bool sameInEveryLanguage(const QString& source) { return source == QLatin1String("Vistrel"); }

std::string show(const QString& text) { return text.toStdString(); }

} // namespace

// Every text in the Vietnamese table is translated into Vietnamese, keeps the placeholders
// of its key, and is what the built-in table gives for that key.
TEST(Translations, VietnameseTableIsComplete) {
    const auto table = readTable(vietnameseTablePath());
    ASSERT_TRUE(table) << "vistrel_vi.ts is missing or not well-formed";
    EXPECT_GE(table->size(), 4u);
    QSet<QString> seen;
    for (const TableEntry& entry : *table) {
        const std::string key = show(entry.source);
        EXPECT_EQ(entry.context, QLatin1String("Vistrel")) << key << ": every text lives in the one table";
        EXPECT_FALSE(entry.source.isEmpty());
        EXPECT_FALSE(seen.contains(entry.source)) << key << ": listed twice";
        seen.insert(entry.source);
        EXPECT_TRUE(entry.type.isEmpty()) << key << ": " << show(entry.type);
        if (entry.numerus) {
            // Vietnamese has one plural form.
            ASSERT_EQ(entry.forms.size(), 1) << key;
            EXPECT_EQ(placeholders(entry.source), placeholders(entry.forms[0])) << key;
            EXPECT_NE(entry.source, entry.forms[0]) << key << ": still in English";
            for (int n : {1, 7}) {
                QString expected = entry.forms[0];
                expected.replace(QLatin1String("%n"), QString::number(n));
                EXPECT_EQ(AppLocale::localized(entry.source.toUtf8().constData(), nullptr, n, AppLocale::vi), expected) << key;
            }
            continue;
        }
        EXPECT_FALSE(entry.translation.trimmed().isEmpty()) << key;
        EXPECT_EQ(placeholders(entry.source), placeholders(entry.translation)) << key;
        if (!sameInEveryLanguage(entry.source)) {
            EXPECT_NE(entry.source, entry.translation) << key << ": still in English";
        }
        // The compiled table built into the program says the same.
        EXPECT_EQ(AppLocale::localized(entry.source.toUtf8().constData(), AppLocale::vi), entry.translation) << key;
    }
}

// The English table holds the two plural forms of every text about a count, and only those;
// the Vietnamese table has the same texts about counts.
TEST(Translations, EnglishTableHoldsThePluralForms) {
    const auto english = readTable(englishTablePath());
    const auto vietnamese = readTable(vietnameseTablePath());
    ASSERT_TRUE(english && vietnamese);
    QSet<QString> counted;
    for (const TableEntry& entry : *vietnamese)
        if (entry.numerus) counted.insert(entry.source);
    QSet<QString> listed;
    for (const TableEntry& entry : *english) {
        const std::string key = show(entry.source);
        EXPECT_TRUE(entry.numerus) << key << ": English needs no other entries";
        EXPECT_TRUE(entry.type.isEmpty()) << key << ": " << show(entry.type);
        EXPECT_TRUE(entry.source.contains(QLatin1String("%n"))) << key;
        ASSERT_EQ(entry.forms.size(), 2) << key << ": one and other";
        for (const QString& form : entry.forms) EXPECT_EQ(placeholders(entry.source), placeholders(form)) << key;
        listed.insert(entry.source);
    }
    EXPECT_EQ(listed, counted);
}

// Every text the sources mark translatable (AppLocale::localized("..."), QT_TRANSLATE_NOOP)
// is in the table, and the table holds no key that no source uses any more: lupdate reads
// the same sources as the update_translations target into a scratch table.
TEST(Translations, TableHasEveryMarkedText) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString extracted = scratch.filePath(QStringLiteral("extracted_vi.ts"));
    QStringList arguments = QStringLiteral(VISTREL_LUPDATE_OPTIONS).split(u' ', Qt::SkipEmptyParts);
    arguments << QStringLiteral("-silent") << QStringLiteral("-project") << QStringLiteral(VISTREL_TRANSLATABLE_PROJECT)
              << QStringLiteral("-ts") << extracted;
    QProcess lupdate;
    lupdate.start(QStringLiteral(VISTREL_LUPDATE), arguments);
    ASSERT_TRUE(lupdate.waitForFinished(60000)) << "lupdate did not run: " << show(lupdate.errorString());
    ASSERT_EQ(lupdate.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    const auto marked = readTable(extracted);
    const auto table = readTable(vietnameseTablePath());
    ASSERT_TRUE(marked && table);
    ASSERT_GE(marked->size(), 4u) << "lupdate found no texts: is the project file right?";
    QSet<QString> keys;
    for (const TableEntry& entry : *table) keys.insert(entry.source);
    QSet<QString> used;
    for (const TableEntry& entry : *marked) {
        EXPECT_EQ(entry.context, QLatin1String("Vistrel")) << show(entry.source) << ": marked outside the one table";
        EXPECT_TRUE(keys.contains(entry.source))
            << show(entry.source) << ": not in vistrel_vi.ts (build the update_translations target)";
        used.insert(entry.source);
    }
    for (const QString& key : keys) {
        EXPECT_TRUE(used.contains(key)) << show(key) << ": no source uses this key any more";
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
