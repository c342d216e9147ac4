// The connection, keep-awake and tablet sections over the sim machine.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "tests/services/connection/connection_fixture.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/connection/connection_sections.hpp"
#include "ui/shell/main_window.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

using namespace vistrel;
using namespace vistrel::testing_connection;

namespace {

// Puts the section widgets on top of the fixture's simulated displays, clicks and toggles them,
// and compares what they show with the settings, the controller and the display state. Rows are
// found by object name, where the number is the display's, as in keepAwake:2. The sections redraw
// from the event loop, so a test calls spin() after a change and looks the child widgets up again
// instead of keeping the old pointers. Effects on the settings or the displays can be read right
// after the click. The environment here sets up the Qt application before the first test runs.
struct Widgets : ::testing::Environment {
    void SetUp() override {
        test::widgetApplication("test_ui_connection");
    }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

using vistrel::test::spin;

// The named rows shown, in order, also those inside an unnamed container of rows.
std::vector<QString> visibleRows(const QWidget& section) {
    std::vector<QString> names;
    // Direct children only: a recursive search would also list the labels and buttons inside a
    // row.
    for (auto* child : section.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // isHidden() asks about the child itself, so rows still count when the section is not on
        // screen; isVisible() would drop them. The skip comes before the descent, so a hidden
        // container takes its rows with it.
        if (child->isHidden()) continue;
        if (child->objectName().isEmpty()) {
            for (const QString& inner : visibleRows(*child)) names.push_back(inner);
            continue;
        }
        names.push_back(child->objectName());
    }
    return names;
}

class SectionsTest : public ConnectionTest {};

TEST_F(SectionsTest, ArrangementSectionRowsFollowTheState) {
    boot();
    settings->edit([](AppSettings& s) { s.displaysAutoDisconnectBuiltIn = true; });
    // Display 2 gets a name of its own and display 3 does not, so the two switch texts below cover
    // both sources of the name.
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.name = "Desk"; });
    ArrangementConnectionSection section(*controller, *manager, *settings);
    section.show();
    spin();

    // Nothing off: the wake switch comes first; the built-in rule hides while the risky
    // settings are off although it is stored on; one keep-awake switch per monitor.
    auto rows = visibleRows(section);
    // An assertion that stops the test, since front() on an empty vector is undefined.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), QStringLiteral("disconnectAgainAfterWake"));
    EXPECT_EQ(section.findChild<QCheckBox*>(QStringLiteral("autoDisconnectBuiltIn")), nullptr);
    EXPECT_EQ(section.findChild<QCheckBox*>(QStringLiteral("keepAwake:1")), nullptr) << "no switch for the panel";
    auto* keep2 = section.findChild<QCheckBox*>(QStringLiteral("keepAwake:2"));
    auto* keep3 = section.findChild<QCheckBox*>(QStringLiteral("keepAwake:3"));
    ASSERT_TRUE(keep2 && keep3);
    EXPECT_EQ(keep2->text(), QStringLiteral("Keep the computer awake while Desk is connected"));
    EXPECT_EQ(keep3->text(), QStringLiteral("Keep the computer awake while Right Monitor is connected"));

    // The rule was stored on at the start and is not touched again, so a checked box here shows
    // that hiding the row left the stored value alone.
    setAdvanced(true);
    spin();
    auto* builtIn = section.findChild<QCheckBox*>(QStringLiteral("autoDisconnectBuiltIn"));
    ASSERT_NE(builtIn, nullptr);
    EXPECT_TRUE(builtIn->isChecked()) << "the stored value takes effect again";

    // Switched off: a row with "Switch On" first, which switches it back on.
    ASSERT_TRUE(controller->disconnect(display(3), false));
    spin();
    rows = visibleRows(section);
    // The row of a switched-off display goes ahead of disconnectAgainAfterWake, which was first
    // until now.
    EXPECT_EQ(rows.front(), QStringLiteral("disconnected:3"));
    auto* on = section.findChild<QPushButton*>(QStringLiteral("switchOn:3"));
    ASSERT_NE(on, nullptr);
    QTest::mouseClick(on, Qt::LeftButton);
    spin();
    EXPECT_TRUE(online(3));
    EXPECT_EQ(section.findChild<QPushButton*>(QStringLiteral("switchOn:3")), nullptr);
}

// The stored list starts as k2, k3, k2, "gone". Switching display 2 off removes both copies of k2,
// and switching it on again appends one. The key "gone" belongs to no display here and has to
// survive each edit.
TEST_F(SectionsTest, KeepAwakeSwitchKeepsOneCopyAtTheEnd) {
    boot();
    const std::string k2 = display(2).key;
    const std::string k3 = display(3).key;
    settings->edit([&](AppSettings& s) { s.keepAwakeDisplays = {k2, k3, k2, "gone"}; });
    ArrangementConnectionSection section(*controller, *manager, *settings);
    spin();
    auto* keep2 = section.findChild<QCheckBox*>(QStringLiteral("keepAwake:2"));
    ASSERT_NE(keep2, nullptr);
    EXPECT_TRUE(keep2->isChecked());
    keep2->setChecked(false);
    EXPECT_EQ(settings->settings().keepAwakeDisplays, (std::vector<std::string>{k3, "gone"}));
    spin();
    // The row may have been rebuilt during spin(), so the earlier pointer must not be used again.
    keep2 = section.findChild<QCheckBox*>(QStringLiteral("keepAwake:2"));
    ASSERT_NE(keep2, nullptr);
    keep2->setChecked(true);
    EXPECT_EQ(settings->settings().keepAwakeDisplays, (std::vector<std::string>{k3, "gone", k2}));

    // k3 is already in the list, so switching it on once more moves it: k3, "gone", k2 becomes
    // "gone", k2, k3, without a second copy.
    ArrangementConnectionSection::setKeepAwake(*settings, k3, true);
    EXPECT_EQ(settings->settings().keepAwakeDisplays, (std::vector<std::string>{"gone", k2, k3}));
}

TEST_F(SectionsTest, ADisplayPageOffersSwitchOffOrTheRefusal) {
    boot();
    DisplayConnectionSection panel(display(1), *controller, *manager, *settings);
    DisplayConnectionSection monitor(display(2), *controller, *manager, *settings);
    // On screen: a section that is not shown waits until it is.
    panel.show();
    monitor.show();
    spin();
    EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("refusal")), nullptr);
    EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("switchOff")), nullptr);
    auto* refusal = panel.findChild<QWidget*>(QStringLiteral("refusal"))->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(refusal, nullptr);
    // Compares the beginning only, so the rest of the sentence can change without breaking the
    // test.
    EXPECT_TRUE(refusal->text().startsWith(QStringLiteral("Switching the built-in display off is a risky setting")));
    EXPECT_NE(monitor.findChild<QWidget*>(QStringLiteral("experimental")), nullptr);

    setAdvanced(true);
    spin();
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("refusal")), nullptr);
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("experimental")), nullptr) << "the panel is no monitor";

    auto* off = monitor.findChild<QPushButton*>(QStringLiteral("switchOff"));
    ASSERT_NE(off, nullptr);
    QTest::mouseClick(off, Qt::LeftButton);
    // Read without spin(): the display goes off within the click itself.
    EXPECT_FALSE(online(2));
    EXPECT_TRUE(safety->hasPendingRevert()) << "switched off from the page asks to confirm";
    // Resolving with false turns the change down, which brings the display back; the next test
    // passes true to keep it off.
    safety->resolvePending(false);
    EXPECT_TRUE(online(2));
}

// Follows one page through three stages: the display is switched off while its page is open, the
// window then learns that the display left, and finally the display returns. The window falls back
// to another page without changing the stored selection, and that is what lets the page come back
// at the end.
TEST_F(SectionsTest, APageWhoseDisplayLeftIsReplacedAndNeverSwitchesItOffTwice) {
    boot();
    AppNavigationState navigation;
    MainWindow window(navigation);
    // Builds the list from what the manager knows at that moment, so it has to be called again
    // after each settle().
    auto sidebar = [&] {
        std::vector<SidebarDisplay> list;
        for (const auto& d : manager->displays())
            list.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain});
        return list;
    };
    // Display pages as the program makes them: the connection section of that display.
    window.setPageFactory([&](const SidebarSection& section) -> QWidget* {
        if (section.kind != SidebarSection::Kind::display) return nullptr;
        const auto d = manager->display(section.displayKey.toStdString());
        return d ? new DisplayConnectionSection(*d, *controller, *manager, *settings) : nullptr;
    });
    window.setDisplays(sidebar());
    const QString panelKey = QString::fromStdString(display(1).key);
    const QString rightKey = QString::fromStdString(display(3).key);
    navigation.setSidebarSelection(SidebarSection::display(rightKey));
    window.show();
    spin();

    // QPointer becomes null when its widget is deleted, so the test can tell a page that redrew
    // itself from one that was replaced.
    QPointer<QWidget> page = window.currentPage();
    QPointer<QPushButton> off = page->findChild<QPushButton*>(QStringLiteral("switchOff"));
    ASSERT_NE(off, nullptr);
    QTest::mouseClick(off, Qt::LeftButton);
    // Keeps the switch-off and clears the pending question. A question pending after the next
    // click could then only come from a second switch-off.
    safety->resolvePending(true);
    // The same page's button once more, before anything has redrawn.
    ASSERT_FALSE(off.isNull());
    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_FALSE(safety->hasPendingRevert());
    spin();
    // The page is still the same object: it has swapped its button for the refusal, and the window
    // has not been given a new list yet.
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("switchOff")), nullptr) << "no second switch-off offered";
    auto* refusal = page->findChild<QWidget*>(QStringLiteral("refusal"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("This display is switched off."));

    // The registry sees the display go: its page gives way to the main display's.
    settle();
    window.setDisplays(sidebar());
    spin();
    // Widgets released with deleteLater() go when their DeferredDelete event is delivered. Sending
    // those events here makes the null check on the page below dependable.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.shownSection(), SidebarSection::display(panelKey));
    EXPECT_TRUE(page.isNull()) << "the old page and its controls are gone";
    EXPECT_EQ(navigation.sidebarSelection(), SidebarSection::display(rightKey)) << "the stored selection stays";

    // Two clicks, one switch-off: display 3 is listed once, the journal has one entry, and the
    // last watcher launched waits for display 3 alone.
    EXPECT_EQ(listed(), std::vector<std::uint32_t>{3});
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_EQ(watchers.launches.back(), ReconnectWatcher::arguments(kOwner, {3}));

    // Back on: its page comes back by itself.
    ASSERT_TRUE(controller->reconnect(3));
    settle();
    window.setDisplays(sidebar());
    EXPECT_EQ(window.shownSection(), SidebarSection::display(rightKey));
}

TEST_F(SectionsTest, TheTabletSectionShowsOnlyWithTablets) {
    boot();
    {
        // The inner scope destroys this section before the second boot sets up another rig.
        TabletSection none(*apis);
        spin();
        EXPECT_TRUE(none.isHidden()) << "no tablets on this machine";
    }
    std::string rig = threeDisplayRig();
    // Position 1 is just behind the opening brace of the rig text, and the trailing comma joins
    // the new key to those that follow.
    rig.insert(1, R"("tablets": [{"name": "Drawing Tablet", "connected": false}], )");
    boot(rig);
    TabletSection section(*apis);
    section.show();
    spin();
    EXPECT_FALSE(section.isHidden());
    auto* button = section.findChild<QPushButton*>(QStringLiteral("tablet:Drawing Tablet"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Connect"));
    QTest::mouseClick(button, Qt::LeftButton);
    spin();
    // The list shows the old state until the refresh a moment later.
    EXPECT_FALSE(section.tablets().front().connected);
    // The 30000 ms are an upper limit; the wait handles events and returns as soon as the
    // condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return section.tablets().front().connected; }, 30000));
    spin();
    button = section.findChild<QPushButton*>(QStringLiteral("tablet:Drawing Tablet"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Disconnect"));
}

} // namespace
