/*
 * Chooses the interface language and looks texts up in that language's QTranslator table.
 * selected() reads the preference from the store held in the shared state and falls back on the
 * system's language; localized() hands the result to bundle(), which loads a table on first use.
 * follow() installs the same table into the application and swaps it when the preference changes.
 * The state is shared by the whole process and has no lock.
 */
#include "services/language/app_locale.hpp"

#include "services/common/preferences.hpp"
#include "services/language/root_preferences.hpp"

#include <QMetaObject>
#include <QTranslator>

#include <map>

namespace vistrel {

namespace {

// Nothing here is owned: a store must be taken back before it is destroyed, and the installed
// table belongs to bundle().
struct State {
    Preferences* preferences = nullptr;
    Preferences* rootPreferences = nullptr;
    std::optional<QLocale> system;
    QTranslator* installed = nullptr;
    QMetaObject::Connection following;
};

State& state() {
    static State instance;
    return instance;
}

// The store given by usePreferences, else the composition root's; none before the root
// exists (the language is then the system's).
Preferences* preferences() {
    const State& s = state();
    return s.preferences ? s.preferences : s.rootPreferences;
}

QLocale systemLocale() {
    const State& s = state();
    return s.system ? *s.system : QLocale::system();
}

} // namespace

// The same two letters are the stored preference, the QLocale name and part of the table's file
// name, so changing them affects all three.
QString AppLocale::rawValue() const { return value_ == vi ? QStringLiteral("vi") : QStringLiteral("en"); }

std::optional<AppLocale> AppLocale::fromRawValue(const QString& text) {
    if (text == QLatin1String("en")) {
        return AppLocale(en);
    }
    if (text == QLatin1String("vi")) {
        return AppLocale(vi);
    }
    return std::nullopt;
}

QLocale AppLocale::locale() const { return QLocale(rawValue()); }

AppLocale AppLocale::systemDefault(const QLocale& system) {
    return system.language() == QLocale::Vietnamese ? AppLocale(vi) : AppLocale(en);
}

AppLocale AppLocale::selected(const Preferences& preferences, const QLocale& system) {
    if (const auto chosen = fromRawValue(preferences.string(kPreferenceKey))) {
        return *chosen;
    }
    return systemDefault(system);
}

AppLocale AppLocale::selected() {
    const Preferences* store = preferences();
    return store ? selected(*store, systemLocale()) : systemDefault(systemLocale());
}

const QTranslator& AppLocale::bundle(AppLocale language) {
    // Loaded once each and kept for the life of the process.
    static auto* tables = new std::map<Value, QTranslator*>();
    // A language not asked for before gets a null entry here, which is what starts the load below.
    auto& table = (*tables)[language.value()];
    if (table == nullptr) {
        table = new QTranslator();
        // A table that does not load stays empty: texts show their English keys.
        (void)table->load(QStringLiteral(":/i18n/vistrel_%1.qm").arg(language.rawValue()));
    }
    return *table;
}

QString AppLocale::localized(const char* key) { return localized(key, selected()); }

QString AppLocale::localized(const char* key, AppLocale language) {
    const QString text = bundle(language).translate("Vistrel", key);
    return text.isEmpty() ? QString::fromUtf8(key) : text;
}

QString AppLocale::localized(const char* key, const char* disambiguation, int n) {
    return localized(key, disambiguation, n, selected());
}

QString AppLocale::localized(const char* key, const char* disambiguation, int n, AppLocale language) {
    QString text = bundle(language).translate("Vistrel", key, disambiguation, n);
    if (text.isEmpty()) text = QString::fromUtf8(key);
    // QTranslator leaves the count's place to the caller, as QCoreApplication::translate fills it.
    text.replace(QLatin1String("%Ln"), language.locale().toString(n));
    // For 1500 in English, "%Ln" gives "1,500" and "%n" gives "1500".
    text.replace(QLatin1String("%n"), QString::number(n));
    return text;
}

// selected() reads the new store at once, but the connection made by follow() stays on the earlier
// one until follow() runs again.
void AppLocale::usePreferences(Preferences* preferences) { state().preferences = preferences; }

// The earlier store is remembered before it is replaced and put back on destruction, so nested
// registrations must end in reverse order.
LocaleRootPreferences::LocaleRootPreferences(Preferences& preferences) : previous_(state().rootPreferences) {
    state().rootPreferences = &preferences;
}

LocaleRootPreferences::~LocaleRootPreferences() { state().rootPreferences = previous_; }

void AppLocale::useSystemLocale(std::optional<QLocale> system) { state().system = std::move(system); }

void AppLocale::follow() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    State& s = state();
    const auto apply = [] {
        State& st = state();
        auto* wanted = const_cast<QTranslator*>(&bundle(selected()));
        // Comparing addresses is enough, since bundle() returns the same object for a language
        // each time.
        if (wanted == st.installed) {
            return;
        }
        // Qt asks earlier translators for texts the newest one lacks, so a Vietnamese table left
        // installed would still answer under English, whose table holds only plural forms.
        if (st.installed != nullptr) {
            QCoreApplication::removeTranslator(st.installed);
        }
        QCoreApplication::installTranslator(wanted);
        st.installed = wanted;
        QLocale::setDefault(selected().locale());
    };
    // Calling follow() again replaces the connection, so a change of language is not handled
    // twice.
    QObject::disconnect(s.following);
    if (Preferences* store = preferences()) {
        s.following = QObject::connect(store, &Preferences::changed, app, [apply](const QString& key) {
            if (key == kPreferenceKey) {
                apply();
            }
        });
    }
    apply();
}

} // namespace vistrel
