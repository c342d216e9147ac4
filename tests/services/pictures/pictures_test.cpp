/*
 * Checks how the virtual screen and stream controllers load their stored rows when started. The
 * fixture fills an in-memory database first, with one readable and one unreadable row in each of
 * the two tables. The controllers reach the store through the display manager, where they also
 * register their change handlers.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/store/database.hpp"
#include "os/sim/machine.hpp"
#include "services/displays/display_features.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

struct Stores : ::testing::Test {
    void SetUp() override {
        test::coreApplication("test_services_pictures");
        store.saveText(R"({"id":"6F1C3B5E-0000-4000-8000-000000000001","name":"Side","serial":4097,"pixelWidth":3840,)"
                       R"("pixelHeight":2160,"hiDPI":true,"refreshRates":[60],"hdr":false,"connectAtLaunch":false})",
                       "6F1C3B5E-0000-4000-8000-000000000001", DisplayStore::Table::virtualScreen);
        // A bare name is not enough for a virtual screen, so this row cannot be read.
        store.saveText(R"({"name":"Side"})", "6F1C3B5E-0000-4000-8000-000000000004", DisplayStore::Table::virtualScreen);
        store.saveText(R"({"fps":30})", "6F1C3B5E-0000-4000-8000-000000000002", DisplayStore::Table::stream);
        StreamConfig picture = StreamConfig::makeNew(*Uuid::parse("6F1C3B5E-0000-4000-8000-000000000003"), "Side",
                                                     StreamConfig::DisplaySource{"a"});
        store.save(picture, picture.key(), DisplayStore::Table::stream);
    }
    // The order of these members matters: the store uses the queue of the database, and the
    // manager uses the machine and the store.
    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    DisplayManager manager{std::make_shared<DisplayFeatures>(machine->backend()), store};
};

} // namespace

TEST_F(Stores, EachLoadsItsTableAndTakesOneHandler) {
    manager.start();
    // The layout guard's loading is tested with the guard (tests/services/layout).
    VirtualScreenController screens({manager, nullptr, nullptr, std::chrono::milliseconds(800), {}});
    StreamController streams({manager, nullptr, {}, nullptr, nullptr, {}});
    screens.start();
    streams.start();
    // Starting again must neither load the rows twice nor add a handler: two controllers, two
    // handlers.
    screens.start();
    EXPECT_EQ(manager.changeHandlerCount(), 2u);
    EXPECT_EQ(screens.screens().size(), 1u) << "a virtual screen that does not read is skipped";
    EXPECT_EQ(streams.configs().size(), 1u) << "a picture that does not read is skipped";
    EXPECT_TRUE(streams.running().empty());
}

TEST_F(Stores, WithoutAStoreNothingLoads) {
    // The database still holds the rows, but this manager is given no store, so the controller has
    // nowhere to load from.
    DisplayManager bare{std::make_shared<DisplayFeatures>(machine->backend()), std::nullopt};
    VirtualScreenController screens({bare, nullptr, nullptr, std::chrono::milliseconds(800), {}});
    screens.start();
    EXPECT_TRUE(screens.screens().empty());
}
