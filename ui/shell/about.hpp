#pragma once
// A short About box: name, version and the machine the program runs on.

#include <QString>

namespace vistrel::AboutWindow {

// What the box says after the name, for example "on the simulated machine".
void setBackendDescription(const QString& text);
void show();

} // namespace vistrel::AboutWindow
