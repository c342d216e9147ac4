#pragma once
// The stored profile a display's key finds, read in place: the look-up `DisplayManager::profile`
// makes, without copying the profile, building a set of the stored keys or a text of the key
// (the profiles are looked up by string_view). Made for what is asked many times a second
// (each `get` of a script reads every display's profile).

#include <map>
#include <string>
#include <string_view>

#include "core/model/display_identity.hpp"
#include "core/model/display_profile.hpp"

namespace vistrel {

// The profile under the first of the key's stored-key candidates that has one (as
// `DisplayIdentity::storedKey` finds a stored record); null when none is stored.
inline const DisplayProfile* storedProfile(const std::map<std::string, DisplayProfile, std::less<>>& profiles,
                                           std::string_view key) {
    for (const std::string_view candidate : DisplayIdentity::storedKeyCandidates(key)) {
        const auto it = profiles.find(candidate);
        if (it != profiles.end()) return &it->second;
    }
    return nullptr;
}

// The display's profile as `DisplayManager::profile` gives it, by reference: the stored one,
// else a fresh one. Holds until the profiles next change.
inline const DisplayProfile& profileIn(const std::map<std::string, DisplayProfile, std::less<>>& profiles, std::string_view key) {
    static const DisplayProfile fresh = DisplayProfile::fresh();
    const DisplayProfile* stored = storedProfile(profiles, key);
    return stored ? *stored : fresh;
}

} // namespace vistrel
