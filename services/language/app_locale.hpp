#pragma once
// The interface language (English or Vietnamese), chosen by the user-defaults key
// "languagePreference" ("en" or "vi"; missing or other text: the system's language when it
// is Vietnamese, else English).
//
// Every user-visible text is written in English in the code, and that English text is its
// translation key. Texts live in one translation table, "Vistrel":
//   - Texts built outside views (window titles, menu items, alerts, confirmation titles):
//     AppLocale::localized("Keep this display setting?") looks the key up in the chosen
//     language's table now.
//   - Views call the same function when they build their texts and again when they get
//     QEvent::LanguageChange: AppLocale::follow() keeps the application's installed
//     translator in step with "languagePreference", so open views switch at once.
// Adding a text: see resources/translations/README.md (write AppLocale::localized("..."),
// build the update_translations target, translate the new entry in vistrel_vi.ts).

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

class QTranslator;

namespace vistrel {

class Preferences;

class AppLocale {
    // Gives the one table its name "Vistrel" for the translation tools.
    Q_DECLARE_TR_FUNCTIONS(Vistrel)

public:
    enum Value { en, vi };

    constexpr AppLocale(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(AppLocale, AppLocale) = default;

    static constexpr std::array<Value, 2> allCases{en, vi};

    QString rawValue() const;
    // Exactly "en" or "vi" (case-sensitive); nothing for other text.
    static std::optional<AppLocale> fromRawValue(const QString& text);
    // The locale views use for this language.
    QLocale locale() const;

    static inline const QString kPreferenceKey = QStringLiteral("languagePreference");

    // vi when the language of `system` is Vietnamese, else en.
    static AppLocale systemDefault(const QLocale& system);
    static AppLocale systemDefault() { return systemDefault(QLocale::system()); }

    // The language under "languagePreference" in `preferences`, or the system default.
    static AppLocale selected(const Preferences& preferences, const QLocale& system);
    static AppLocale selected();

    // The translation table of a language. English holds only the plural forms of texts
    // about counts, so every other key shows as it is. Never fails: a table that cannot be
    // loaded is empty.
    static const QTranslator& bundle(AppLocale language);
    static const QTranslator& bundle() { return bundle(selected()); }

    // `key` in the selected language (the key itself when it has no translation).
    static QString localized(const char* key);
    static QString localized(const char* key, AppLocale language);
    // A text about a count, in the language's plural form for `n`, with "%n" filled in:
    // AppLocale::localized("Going back in %n second(s)", nullptr, seconds). The shape is
    // tr()'s, so the translation tools see the count. English forms live in vistrel_en.ts.
    static QString localized(const char* key, const char* disambiguation, int n);
    static QString localized(const char* key, const char* disambiguation, int n, AppLocale language);

    // The preferences store `selected()` reads (the process's store unless a test gives
    // its own) and the system locale it falls back on.
    static void usePreferences(Preferences* preferences);
    static void useSystemLocale(std::optional<QLocale> system);

    // Installs the selected language's table into the application and swaps it whenever
    // "languagePreference" changes, so every widget gets QEvent::LanguageChange. Needs a
    // QCoreApplication; call once at launch (again after usePreferences in tests).
    static void follow();

private:
    Value value_;
};

} // namespace vistrel
