/*
 * Maps each logger area to a Qt category and copies the categories' debug switches into the
 * logger.
 */
#include "services/common/log_categories.hpp"

namespace vistrel {

Q_LOGGING_CATEGORY(displaysCategory, "vistrel.displays")
Q_LOGGING_CATEGORY(ddcCategory, "vistrel.ddc")
Q_LOGGING_CATEGORY(automationCategory, "vistrel.automation")
Q_LOGGING_CATEGORY(layoutCategory, "vistrel.layout")
Q_LOGGING_CATEGORY(captureCategory, "vistrel.capture")

const QLoggingCategory& loggingCategory(log::Area area) {
    switch (area) {
    case log::Area::displays: return displaysCategory();
    case log::Area::ddc: return ddcCategory();
    case log::Area::automation: return automationCategory();
    case log::Area::layout: return layoutCategory();
    case log::Area::capture: return captureCategory();
    }
    // Reached only by a value outside the listed areas; the function must still return a valid
    // reference.
    return displaysCategory();
}

void followLoggingRules() {
    // This copies the state once, so category rules changed later have no effect until it is
    // called again.
    for (log::Area area : log::kAreas) log::setDebugEnabled(area, loggingCategory(area).isDebugEnabled());
}

} // namespace vistrel
