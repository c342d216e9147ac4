#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>

#include <memory>

#include "app/pages.hpp"
#include "services/shell/sidebar_section.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_app");
    }
};

TEST_F(Pages, OnlyBuiltPagesAreMade) {
    using Kind = SidebarSection::Kind;
    std::unique_ptr<QWidget> arrangement(makeMainWindowPage(SidebarSection::of(Kind::arrangement)));
    ASSERT_NE(arrangement, nullptr);
    // Its Connection section is there.
    const auto sections = arrangement->findChildren<QGroupBox*>();
    EXPECT_TRUE(std::any_of(sections.begin(), sections.end(),
                            [](QGroupBox* box) { return box->title() == QStringLiteral("Connection"); }));

    // A display that is not connected has no page; the sections not built have none.
    EXPECT_EQ(makeMainWindowPage(SidebarSection::display(QStringLiteral("0000-0000-00000000"))), nullptr);
    for (Kind kind : {Kind::virtualScreens, Kind::pictureInPicture, Kind::shortcuts, Kind::automation, Kind::settings}) {
        EXPECT_EQ(makeMainWindowPage(SidebarSection::of(kind)), nullptr);
    }
}

} // namespace
} // namespace vistrel
