#include "services/language/app_locale.hpp"

#include "services/common/preferences.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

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
    EXPECT_EQ(AppLocale::localized("Going back in %1 seconds").arg(15), QString::fromUtf8("Sẽ hoàn tác sau 15 giây"));
    EXPECT_EQ(AppLocale::localized("No such text yet"), "No such text yet") << "untranslated keys show in English";

    EXPECT_TRUE(AppLocale::bundle(AppLocale::en).isEmpty());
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

// Every text in the Vietnamese table is translated and keeps the placeholders of its key.
TEST(Translations, VietnameseTableIsComplete) {
    QFile file(QStringLiteral(VISTREL_SOURCE_DIR "/resources/translations/vistrel_vi.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const auto type = xml.attributes().value("type").toString();
            const QString text = xml.readElementText();
            ++messages;
            EXPECT_TRUE(type.isEmpty()) << "unfinished or obsolete: " << source.toStdString();
            EXPECT_FALSE(text.isEmpty()) << source.toStdString();
            for (const char* placeholder : {"%1", "%2", "%3", "%@"}) {
                EXPECT_EQ(source.count(placeholder), text.count(placeholder)) << source.toStdString();
            }
        }
    }
    EXPECT_FALSE(xml.hasError());
    EXPECT_GE(messages, 4);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
