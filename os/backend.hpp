#pragma once
// The operating system as the program sees it: one object with a slot per concern.
//
// A slot that is null means the whole concern is unavailable on this machine; callers then
// give the unavailable answer (nothing, false, an empty list). Within a concern each
// operation may still answer "unavailable" on its own.
//
// All interfaces are used from the main thread (the Qt event loop thread) unless their
// header says otherwise, and all their change notices arrive there (os/display/subscription.hpp).

#include <memory>
#include <string>

#include "os/capture/running_applications.hpp"
#include "os/capture/screen_capture.hpp"
#include "os/display/backlight.hpp"
#include "os/display/compositing.hpp"
#include "os/display/configuration.hpp"
#include "os/display/displays.hpp"
#include "os/display/extended_range.hpp"
#include "os/display/gamma.hpp"
#include "os/display/modes.hpp"
#include "os/display/panel.hpp"
#include "os/display/virtual_displays.hpp"
#include "os/system/audio_output.hpp"
#include "os/system/color_features.hpp"
#include "os/system/light_sensor.hpp"
#include "os/system/pointer.hpp"
#include "os/system/power.hpp"
#include "os/system/privileged.hpp"
#include "os/system/system_events.hpp"
#include "os/system/system_info.hpp"
#include "os/system/windows.hpp"

namespace vistrel::os {

class Appearance;    // os/appearance/appearance.hpp
class ColorProfiles; // os/appearance/appearance.hpp
class GlobalKeys;    // os/keys/global_keys.hpp
class I2CPorts;      // os/ddc/i2c_ports.hpp

struct Backend {
    // "sim" or "x11": logged at start and shown in the About window.
    std::string name;

    std::shared_ptr<Displays> displays;
    std::shared_ptr<Modes> modes;
    std::shared_ptr<Configuration> configuration;
    std::shared_ptr<Gamma> gamma;
    std::shared_ptr<Backlight> backlight;
    std::shared_ptr<Compositing> compositing;
    std::shared_ptr<PanelFeatures> panel;
    std::shared_ptr<VirtualDisplays> virtualDisplays;
    std::shared_ptr<Tablets> tablets;
    std::shared_ptr<Pointer> pointer;
    std::shared_ptr<Power> power;
    std::shared_ptr<LightSensor> lightSensor;
    std::shared_ptr<ColorFeatures> color;
    std::shared_ptr<SystemEvents> events;
    std::shared_ptr<GlobalKeys> keys;
    std::shared_ptr<I2CPorts> i2c;
    std::shared_ptr<SystemInfo> systemInfo;
    std::shared_ptr<Privileged> privileged;
    std::shared_ptr<OverrideFolders> overrides;
    std::shared_ptr<ScreenCapture> capture;
    std::shared_ptr<ExtendedRange> extendedRange;
    std::shared_ptr<AudioOutput> audio;
    std::shared_ptr<Windows> windows;
    std::shared_ptr<RunningApplications> applications;
    // The desktop's colour-scheme preference and the displays' colour profiles.
    std::shared_ptr<Appearance> appearance;
    std::shared_ptr<ColorProfiles> colorProfiles;
};

} // namespace vistrel::os
