#pragma once
// The logger's areas as Qt logging categories ("vistrel.displays", "vistrel.ddc",
// "vistrel.automation", "vistrel.layout", "vistrel.capture"), so their debug lines are
// switched the way Qt's are: QT_LOGGING_RULES or a qtlogging.ini (docs/logging.md).

#include <QLoggingCategory>

#include "core/common/log.hpp"

namespace vistrel {

// The Qt category of a logger area.
const QLoggingCategory& loggingCategory(log::Area area);

// Each area's debug lines are kept while its category has debug enabled. Read once, at
// start, after the application object exists (Qt reads its rules then).
void followLoggingRules();

} // namespace vistrel
