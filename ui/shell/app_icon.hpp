#pragma once
// The program's icon, a monitor on its stand, drawn so it looks the same on every desktop
// whether or not an icon theme is installed: the status item and the About window.

#include <QIcon>

namespace vistrel {

QIcon appIcon();

} // namespace vistrel
