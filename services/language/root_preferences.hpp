#pragma once
// The preferences store the language reads when no test gave one of its own
// (AppLocale::usePreferences): the composition root registers its store with one of these
// while it lives. Main thread only.

namespace vistrel {

class Preferences;

class LocaleRootPreferences {
public:
    explicit LocaleRootPreferences(Preferences& preferences);
    ~LocaleRootPreferences();
    LocaleRootPreferences(const LocaleRootPreferences&) = delete;
    LocaleRootPreferences& operator=(const LocaleRootPreferences&) = delete;

private:
    Preferences* previous_;
};

} // namespace vistrel
