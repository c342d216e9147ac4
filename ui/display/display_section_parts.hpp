#pragma once
// Small makers shared by the display page's sections (one file per section).

#include <string>

#include <QString>

#include "core/model/display_modes.hpp"
#include "core/model/display_profile.hpp"

class QCheckBox;
class QGroupBox;
class QLabel;
class QWidget;

namespace vistrel::display_parts {

QString qs(const std::string& text);
QString resolutionKey(const DisplayResolution& r);
QGroupBox* section(const char* title, const char* name, QWidget* parent);
QLabel* valueLabel(const QString& text, QWidget* parent, bool mono = false);
QCheckBox* toggle(const QString& text, const char* name, bool on, QWidget* parent);
const char* panelControlTitle(DisplayPanelControl control);

} // namespace vistrel::display_parts
