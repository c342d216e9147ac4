#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QTemporaryDir>

#include <memory>

#include "app/pages.hpp"
#include "services/shell/sidebar_section.hpp"

namespace vistrel {
namespace {

class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The shared services keep files under the XDG folders: a throw-away one here.
        static QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_app";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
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
