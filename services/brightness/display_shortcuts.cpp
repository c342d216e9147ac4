/*
 * Carries out the keys' display actions on top of the brightness, extended-brightness and DDC
 * controllers. showBrightnessOSD() only reads and shows. changeVolume() sends its values to the
 * monitor first and, after a step, shows the level it asked for, not one read back.
 */
#include "services/brightness/display_shortcuts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/brightness/brightness_curve.hpp"
#include "core/ddc/vcp.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

namespace {
// The monitor's mute control: 1 muted, 2 not.
constexpr std::uint16_t kMuted = 1;
constexpr std::uint16_t kUnmuted = 2;
} // namespace

DisplayShortcuts::DisplayShortcuts(DisplayManager& manager, BrightnessController& brightness, XDRController& xdr,
                                   DDCController& ddc, DisplayOSD& osd)
    : manager_(manager), brightness_(brightness), xdr_(xdr), ddc_(ddc), osd_(osd) {}

void DisplayShortcuts::showBrightnessOSD(const DisplayInfo& display) {
    const double value = brightness_.value(display);
    // With a top of 2 a brightness of 1.4 fills 0.7 of the bar.
    const double top = xdr_.isAllowed(display) ? XDRBoost::sliderMaximum : 1.0;
    std::optional<double> nits = xdr_.nits(display);
    // The built-in panel's own reading stands in only while no boost is running.
    if (!nits && display.kind == DisplayKind::builtIn && !xdr_.anyRunning()) nits = manager_.features()->builtInNits();
    const std::string detail =
        nits ? fmt::format("{} nits", std::lround(*nits)) : DisplayOSD::percent(std::min(value, 1.0));
    osd_.show(OSDKind::brightness, value / top, detail, display);
}

bool DisplayShortcuts::changeVolume(const DisplayInfo& display, os::MediaKey key, bool fine) {
    // True tells the caller that the key is dealt with, also when nothing is sent; false is kept
    // for a volume that is not known yet.
    if (!ddc_.isAvailable(display.id) || !manager_.profile(display).ddc.enabled) return true;
    const bool muted = ddc_.value(VCPCode::mute, display) == kMuted;
    if (key == os::MediaKey::mute) {
        if (muted) {
            ddc_.set(kUnmuted, VCPCode::mute, display);
            // A volume that is not known is shown as 0.
            osd_.show(OSDKind::volume, ddc_.fraction(VCPCode::volume, display).value_or(0), std::nullopt, display);
        } else {
            ddc_.set(kMuted, VCPCode::mute, display);
            osd_.show(OSDKind::muted, 0, std::nullopt, display);
        }
        return true;
    }
    // A monitor that answered it has no volume control is not sent steps it would ignore.
    if (ddc_.isUnsupported(VCPCode::volume, display)) return true;
    auto volume = ddc_.known(VCPCode::volume, display);
    if (!volume) {
        // The first reads may still bring the monitor's own level: no step from a guess yet.
        if (!ddc_.wasRead(display.id)) return false;
        // They are through and it reports none, nor was one saved: steps start from the middle.
        volume = VCPValue{DDCController::kAssumedMaximum / 2, DDCController::kAssumedMaximum};
    }
    // A maximum of 0 would leave no range to step in and would be the divisor for the share shown
    // below.
    const std::uint16_t maximum = volume->maximum != 0 ? volume->maximum : DDCController::kAssumedMaximum;
    const std::uint16_t next =
        BrightnessCurve::stepLevel(volume->current, maximum, key == os::MediaKey::soundUp, fine);
    // The level goes out before the mute is lifted, so the sound does not come back at the old
    // one.
    ddc_.set(next, VCPCode::volume, display);
    if (muted) ddc_.set(kUnmuted, VCPCode::mute, display);
    // Level 0 is silence, so it is shown as muted although the mute control is not set.
    if (next == 0) osd_.show(OSDKind::muted, 0, std::nullopt, display);
    else osd_.show(OSDKind::volume, std::min(1.0, double(next) / maximum), std::nullopt, display);
    return true;
}

} // namespace vistrel
