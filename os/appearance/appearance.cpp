/*
 * Holds one process-wide Appearance and one ColorProfiles; installing replaces the held object,
 * and installing null empties the slot.
 */
#include "os/appearance/appearance.hpp"

namespace vistrel::os {

namespace {
std::shared_ptr<Appearance>& appearanceSlot() {
    // Built on first use, so static initializers elsewhere can already call this.
    static std::shared_ptr<Appearance> slot;
    return slot;
}
std::shared_ptr<ColorProfiles>& profilesSlot() {
    static std::shared_ptr<ColorProfiles> slot;
    return slot;
}
} // namespace

void Appearance::install(std::shared_ptr<Appearance> appearance) { appearanceSlot() = std::move(appearance); }
std::shared_ptr<Appearance> Appearance::installed() { return appearanceSlot(); }

void ColorProfiles::install(std::shared_ptr<ColorProfiles> profiles) { profilesSlot() = std::move(profiles); }
// Returns a shared copy: the caller's object survives a later install.
std::shared_ptr<ColorProfiles> ColorProfiles::installed() { return profilesSlot(); }

} // namespace vistrel::os
