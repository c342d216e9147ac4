/*
 * Checks that Qt's filter rules decide which log areas record debug lines. Each case installs its
 * rules, calls followLoggingRules() to carry them into the log, then tries every area, comparing
 * both the enabled flag and what the shared store really received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QLoggingCategory>

#include "core/common/log.hpp"
#include "services/common/log_categories.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

// Qt's logging rules switch each area's debug lines, and only that area's.
TEST(LogCategories, QtRulesSwitchEachAreasDebugLines) {
    test::coreApplication("test_services_common");
    auto& store = log::Store::shared();
    store.setMirrorToStderr(false);
    // `off` lists the areas expected to be silent. In the last case the wildcard silences all of
    // them and the later rule turns layout back on.
    struct Case {
        const char* rules;
        std::vector<log::Area> off;
    } cases[] = {
        {"", {}},
        {"vistrel.ddc.debug=false", {log::Area::ddc}},
        {"vistrel.*.debug=false\nvistrel.layout.debug=true",
         {log::Area::displays, log::Area::ddc, log::Area::automation, log::Area::capture}},
    };
    for (const Case& c : cases) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        followLoggingRules();
        for (log::Area area : log::kAreas) {
            const bool off = std::find(c.off.begin(), c.off.end(), area) != c.off.end();
            EXPECT_EQ(log::debugEnabled(area), !off) << c.rules << " " << log::categoryName(area);
            const auto before = store.lastSequence();
            log::debug(area, "a debug line");
            EXPECT_EQ(store.since(before).size(), off ? 0u : 1u) << c.rules << " " << log::categoryName(area);
        }
    }
    // Filter rules are process-wide, so they are cleared for whatever runs next.
    QLoggingCategory::setFilterRules(QString());
    followLoggingRules();
}
