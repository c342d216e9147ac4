#pragma once
// The parts of Machine::backend() kept in files of their own beside backend.cpp.

#include <memory>

#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

// Fills the displays, modes and configuration slots (sim_configuration.cpp).
void addDisplayConfiguration(Backend& backend, const std::shared_ptr<Machine>& machine);
// Fills the gamma, backlight, compositing, panel, colour and extended-range slots
// (sim_picture.cpp).
void addPictureControls(Backend& backend, const std::shared_ptr<Machine>& machine);
// Fills the virtual-displays slot (sim_virtual_displays.cpp).
void addVirtualDisplays(Backend& backend, const std::shared_ptr<Machine>& machine);

} // namespace vistrel::os::sim
