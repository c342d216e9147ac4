#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QImage>

#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>

#include "app/app_services.hpp"
#include "app/app_ui.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/automation/automation_client.hpp"
#include "services/automation/command_socket_path.hpp"
#include "services/automation/display_events.hpp"
#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/sidebar_section.hpp"
#include "services/automation/automation_router.hpp"
#include "services/automation/shortcut_bus.hpp"
#include "services/safety/display_safety.hpp"
#include "ui/automation/display_groups_section.hpp"
#include "ui/automation/event_actions_section.hpp"
#include "ui/display/display_notices.hpp"
#include "ui/display/display_sections.hpp"
#include "ui/panel/display_panel_block.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/window_presenter.hpp"
#include "core/pictures/stream_config.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/shell/navigation_state.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

// The program's services over the simulated machine of the default rig, with their files in
// a folder of their own, started.
struct SimRoot {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    AppServices services{machine->backend(), nullptr,
                         {folder + "/preferences.conf", folder + "/token", folder, "/usr/bin/vistrel"}};
    SimRoot() { services.start(); }
};

class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_app");
    }
};

TEST_F(Pages, OnlyBuiltPagesAreMade) {
    using Kind = SidebarSection::Kind;
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    AppServices services(nullptr, nullptr, {folder + "/preferences.conf", folder + "/token", folder, "/usr/bin/vistrel"});
    std::unique_ptr<QWidget> arrangement(makeMainWindowPage(services.ui(), SidebarSection::of(Kind::arrangement)));
    ASSERT_NE(arrangement, nullptr);
    // Its own sections first, then the Connection section.
    const auto sections = arrangement->findChildren<QGroupBox*>();
    QStringList titles;
    for (QGroupBox* box : sections) titles << box->title();
    for (const char* title : {"Arrangement", "Protection", "Connection", "When Displays Change"})
        EXPECT_TRUE(titles.contains(QLatin1String(title))) << title;
    EXPECT_LT(titles.indexOf(QStringLiteral("Protection")), titles.indexOf(QStringLiteral("Connection")));
    EXPECT_LT(titles.indexOf(QStringLiteral("Connection")), titles.indexOf(QStringLiteral("When Displays Change")));

    // The automation page: its switches, the display groups, then the settings-and-diagnostics section.
    std::unique_ptr<QWidget> automation(makeMainWindowPage(services.ui(), SidebarSection::of(Kind::automation)));
    ASSERT_NE(automation, nullptr);
    QStringList automationSections;
    for (QGroupBox* box : automation->findChildren<QGroupBox*>()) automationSections << box->objectName();
    EXPECT_EQ(automationSections, (QStringList{QStringLiteral("automationSection"), QStringLiteral("displayGroupsSection"),
                                               QStringLiteral("settingsDiagnosticsSection")}));
    // The services were never started, so nothing is on the session bus: the page says so.
    ASSERT_FALSE(services.ui().shortcutBus.isRegistered());
    auto* busNote = automation->findChild<QLabel*>(QStringLiteral("busNote"));
    ASSERT_NE(busNote, nullptr);
    EXPECT_TRUE(busNote->text().startsWith(QStringLiteral("Vistrel's display actions are not on the session bus")))
        << busNote->text().toStdString();

    // The settings page, its sections in their order; no Updates section without an updater.
    std::unique_ptr<QWidget> settings(makeMainWindowPage(services.ui(), SidebarSection::of(Kind::settings)));
    ASSERT_NE(settings, nullptr);
    QStringList settingsSections;
    for (QGroupBox* box : settings->findChildren<QGroupBox*>()) settingsSections << box->objectName();
    EXPECT_EQ(settingsSections, (QStringList{QStringLiteral("appearanceSection"), QStringLiteral("generalSection"),
                                             QStringLiteral("displaysSection"), QStringLiteral("safetySection"),
                                             QStringLiteral("permissionsSection"), QStringLiteral("thirdPartySection")}));

    // The Shortcuts page holds the recorder sections (empty while no status item exists).
    std::unique_ptr<QWidget> shortcuts(makeMainWindowPage(services.ui(), SidebarSection::of(Kind::shortcuts)));
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_NE(shortcuts->findChild<QWidget*>(QStringLiteral("shortcutsSections")), nullptr);

    // The picture and virtual-screen pages hold their own sections.
    std::unique_ptr<QWidget> pictures(makeMainWindowPage(services.ui(), SidebarSection::of(Kind::pictureInPicture)));
    ASSERT_NE(pictures, nullptr);
    EXPECT_NE(pictures->findChild<QGroupBox*>(QStringLiteral("picturesSection")), nullptr);
    std::unique_ptr<QWidget> screens(makeMainWindowPage(services.ui(), SidebarSection::of(Kind::virtualScreens)));
    ASSERT_NE(screens, nullptr);
    EXPECT_NE(screens->findChild<QGroupBox*>(QStringLiteral("virtualScreensSection")), nullptr);

    // A display that is not connected has no page.
    EXPECT_EQ(makeMainWindowPage(services.ui(), SidebarSection::display(QStringLiteral("0000-0000-00000000"))), nullptr);
}

TEST_F(Pages, EveryConnectedDisplayHasItsPageOverTheRootsServices) {
    SimRoot root;
    AppServices& services = root.services;
    ASSERT_EQ(services.displays().displays().size(), 3u);
    for (const DisplayInfo& display : services.displays().displays()) {
        std::unique_ptr<QWidget> page(
            makeMainWindowPage(services.ui(), SidebarSection::display(QString::fromStdString(display.key))));
        ASSERT_NE(page, nullptr) << display.key;
        auto* sections = page->findChild<DisplaySections*>();
        ASSERT_NE(sections, nullptr) << display.key;
        EXPECT_EQ(sections->display().id, display.id);
        const QStringList titles = sections->sectionTitles();
        EXPECT_EQ(titles.first(), QStringLiteral("Overview"));
        EXPECT_EQ(titles.last(), QStringLiteral("Information"));
        EXPECT_EQ(titles.contains(QStringLiteral("Monitor Controls (DDC)")), display.kind != DisplayKind::builtIn)
            << display.key;
    }
    std::unique_ptr<QWidget> notices(makeMainWindowNotices(services.ui()));
    EXPECT_NE(qobject_cast<DisplayNotices*>(notices.get()), nullptr);
}

// Every place Tab stops in the main window, on every page, shows that it has the focus:
// reached by Tab, the control (or the list's current row) looks different from before.
// A stop that shows nothing (a page's scroll area, a text only the keyboard can select)
// leaves the user not knowing where the keys go.
TEST_F(Pages, EveryTabStopOfTheMainWindowShowsItHasTheFocus) {
    InputPolicy::install(*static_cast<QApplication*>(QCoreApplication::instance()));
    SimRoot root;
    AppServices& services = root.services;
    MainWindow window(services.navigation());
    std::vector<SidebarDisplay> displays;
    for (const DisplayInfo& d : services.displays().displays())
        displays.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain, d.kind});
    window.setDisplays(displays);
    window.setPageFactory([&services](const SidebarSection& section) { return makeMainWindowPage(services.ui(), section); });
    window.setHeaderFactory([&services] { return makeMainWindowNotices(services.ui()); });
    window.resize(900, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const SidebarSection& section : window.sidebarSections()) {
        services.navigation().setSidebarSelection(section);
        test::spin();
        // A page may have shown a window of its own on the way (a notice, a tooltip).
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        SCOPED_TRACE(section.kind == SidebarSection::Kind::display ? section.displayKey.toStdString()
                                                                   : section.title().toStdString());
        const QList<QWidget*> order = InputPolicy::tabOrder(&window);
        ASSERT_GT(order.size(), 2);
        ASSERT_EQ(order.first(), window.sidebar()) << "the sidebar comes first";
        for (qsizetype i = 1; i < order.size(); ++i) {
            QWidget* stop = order[i];
            const std::string name = stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString();
            if (QWidget* had = QApplication::focusWidget()) had->clearFocus();
            test::spin();
            const QImage before = stop->grab().toImage();
            // As Tab gives it (the keyboard's mark on the window, then the focus).
            window.setAttribute(Qt::WA_KeyboardFocusChange);
            stop->setFocus(Qt::TabFocusReason);
            test::spin();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused == stop || stop->isAncestorOf(focused)) << name << " takes the focus";
            const QImage after = stop->grab().toImage();
            ASSERT_EQ(before.size(), after.size()) << name;
            int changed = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
            // At least a line along two sides of the control.
            EXPECT_GE(changed, std::min(after.width() + after.height(), 40)) << name << " shows no focus";
        }
    }
}

TEST_F(Pages, TheArrangementPageEditsTheRulesTheDisplayEventsRun) {
    SimRoot root;
    AppServices& services = root.services;
    std::unique_ptr<QWidget> page(makeMainWindowPage(services.ui(), SidebarSection::of(SidebarSection::Kind::arrangement)));
    ASSERT_NE(page, nullptr);
    // On screen, as in the window: a hidden page only catches up when it is shown.
    page->show();
    auto* section = page->findChild<EventActionsSection*>();
    ASSERT_NE(section, nullptr);
    for (QLabel* label : page->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("not available yet"))) << label->text().toStdString();
    // The footer names the folder the runner takes shortcuts from.
    auto* footer = section->findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains(services.displayEvents().shortcutsFolder()));
    // A rule made on the page is the one the runner reads.
    section->addButton()->click();
    ASSERT_EQ(section->rows().size(), 1u);
    QTest::keyClicks(section->rows()[0]->shortcutField(), QStringLiteral("desk-lights"));
    ASSERT_EQ(services.settings().settings().displayEventActions.size(), 1u);
    EXPECT_EQ(services.settings().settings().displayEventActions[0].target, "desk-lights");

    if (const char* shots = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        auto* scroll = qobject_cast<QScrollArea*>(page.get());
        ASSERT_NE(scroll, nullptr);
        QWidget* body = scroll->widget();
        body->resize(760, body->sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_TRUE(body->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/arrangement-page-events.png")));
    }
}

// The arrangement page keeps its place under the pointer while what it shows changes: a
// display's new name, a rule edited, a rule removed below the view's top.
TEST_F(Pages, TheArrangementPageKeepsItsPlaceWhileItsContentChanges) {
    SimRoot root;
    AppServices& services = root.services;
    std::unique_ptr<QWidget> page(makeMainWindowPage(services.ui(), SidebarSection::of(SidebarSection::Kind::arrangement)));
    auto* scroll = qobject_cast<QScrollArea*>(page.get());
    ASSERT_NE(scroll, nullptr);
    scroll->resize(640, 480);
    page->show();
    auto* section = page->findChild<EventActionsSection*>();
    ASSERT_NE(section, nullptr);
    for (int i = 0; i < 5; ++i) section->addButton()->click();
    ASSERT_EQ(section->rows().size(), 5u);
    test::letLayoutsRun();
    QScrollBar* bar = scroll->verticalScrollBar();
    // The second rule's display picker at the middle of the view.
    QWidget* picker = section->rows()[1]->displayPicker();
    const int at = picker->mapTo(scroll->widget(), QPoint(0, 0)).y();
    bar->setValue(at - 200);
    ASSERT_EQ(bar->value(), at - 200);
    ASSERT_LT(bar->value() + 200, bar->maximum()) << "room below for a rule to go";
    const auto where = [&](QWidget* w) { return w->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
    const int before = where(picker);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a display renamed",
         [&] {
             auto& manager = services.displays();
             manager.updateProfile(*manager.display(2), [](DisplayProfile& p) { p.name = "Desk"; });
         }},
        {"a rule's trigger changed",
         [&] {
             QComboBox* trigger = section->rows()[0]->triggerPicker();
             trigger->setCurrentIndex((trigger->currentIndex() + 1) % trigger->count());
             emit trigger->activated(trigger->currentIndex());
         }},
        {"the last rule removed", [&] { section->rows()[4]->removeButton()->click(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            test::letLayoutsRun();
        }
        ASSERT_GE(section->rows().size(), 2u);
        picker = section->rows()[1]->displayPicker();
        EXPECT_EQ(where(picker), before);
    }
}

// A group's slider on the automation page, over the program's own services and commands:
// its displays switched off as a group and every display back on, the slider shows the
// members' mean again, not full brightness.
TEST_F(Pages, TheGroupSliderShowsTheMeanAgainAfterItsDisplaysComeBack) {
    SimRoot root;
    AppServices& services = root.services;
    const auto displays = services.displays().displays();
    ASSERT_EQ(displays.size(), 3u);
    services.settings().edit([&](AppSettings& s) {
        DisplayGroup pair;
        pair.id = *Uuid::parse("00000000-0000-4000-8000-000000000003");
        pair.name = "pair";
        pair.displays = {displays[1].key, displays[2].key};
        s.displayGroups = {pair};
        s.displaysAdvanced = true;
    });
    std::unique_ptr<QWidget> page(makeMainWindowPage(services.ui(), SidebarSection::of(SidebarSection::Kind::automation)));
    ASSERT_NE(page, nullptr);
    page->show();
    const auto slider = [&] { return page->findChild<GroupBrightnessSlider*>(); };
    const auto send = [&services](std::vector<std::string> words) {
        return services.router().run(DisplayCommand::fromArguments(words));
    };
    // The registry's refreshes and the queued turns run as the program runs them: each step
    // waits for what it must lead to.
    const auto shows = [&](double mean) {
        return slider() && slider()->isVisible() && std::abs(slider()->shownValue() - mean) < 0.01 &&
               std::abs(slider()->slider()->value() - mean * GroupBrightnessSlider::kSteps) <= 10;
    };

    EXPECT_TRUE(send({"set", "key=" + displays[1].key, "brightness=0.2"}).ok);
    EXPECT_TRUE(send({"set", "key=" + displays[2].key, "brightness=0.6"}).ok);
    EXPECT_TRUE(test::waitFor([&] { return shows(0.4); }, 30000));
    ASSERT_NE(slider(), nullptr);
    ASSERT_NEAR(slider()->slider()->value(), 400, 10);

    const AutomationReply off = send({"toggle", "group=pair", "connected"});
    ASSERT_TRUE(off.ok) << off.text;
    services.safety().resolvePending(true);
    EXPECT_TRUE(test::waitFor([&] { return slider() && slider()->members().empty() && !slider()->isVisible(); }, 30000));
    const AutomationReply on = send({"set", "connected=on"});
    ASSERT_TRUE(on.ok) << on.text;
    // Back with both members, at their mean again (a slider left at full brightness never is).
    EXPECT_TRUE(test::waitFor([&] { return shows(0.4); }, 30000));
    ASSERT_NE(slider(), nullptr);
    ASSERT_TRUE(slider()->isVisible());
    EXPECT_EQ(slider()->members().size(), 2u);
    EXPECT_NEAR(slider()->shownValue(), 0.4, 0.01);
    EXPECT_NEAR(slider()->slider()->value(), 400, 10);
}

TEST_F(Pages, ThePanelContentWorksThroughTheRootsServices) {
    SimRoot root;
    AppServices& services = root.services;
    // The page button opens the main window, not made so far, through the presenter the
    // content was handed.
    WindowPresenter presenter([&services] {
        auto* window = new MainWindow(services.navigation());
        std::vector<SidebarDisplay> listed;
        for (const DisplayInfo& d : services.displays().displays())
            listed.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain, d.kind});
        window->setDisplays(listed);
        window->setPageFactory([&services](const SidebarSection& s) { return makeMainWindowPage(services.ui(), s); });
        return window;
    });
    std::unique_ptr<QWidget> made(makeMenuBarPanelContent(services.ui(), presenter));
    auto* content = qobject_cast<DisplaysPanelContent*>(made.get());
    ASSERT_NE(content, nullptr);
    content->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(content->blocks().size(), 3u);
    DisplayPanelBlock* monitor = content->blocks()[1];
    const DisplayInfo display = monitor->display();

    // The picture button runs the picture action on its display: a floating picture of it
    // is made and started (here without the screen-recording grant, so it says why not).
    monitor->pictureButton()->click();
    ASSERT_EQ(services.streams().configs().size(), 1u);
    const StreamConfig config = services.streams().configs().front();
    EXPECT_EQ(std::get<StreamConfig::DisplaySource>(config.source).key, display.key);
    EXPECT_TRUE(services.streams().running().contains(config.id) || services.streams().failure().contains(config.id));

    // The page button opens the main window on that display's page.
    EXPECT_EQ(presenter.mainWindow(), nullptr);
    QCoreApplication::processEvents();
    monitor->pageButton()->click();
    MainWindow* window = presenter.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(services.navigation().sidebarSelection(), std::optional(SidebarSection::display(QString::fromStdString(display.key))));
    EXPECT_EQ(window->shownSection(), SidebarSection::display(QString::fromStdString(display.key)));
    services.streams().stopAll();
}

// The client waits on its own thread while this one runs the event loop the socket is
// served on.
ClientResult askOverTheSocket(const std::string& path) {
    auto reply = std::async(std::launch::async, [path] { return runAutomationClient({"get"}, path, 5000); });
    while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QCoreApplication::processEvents();
    return reply.get();
}

TEST_F(Pages, TurningAutomationOnInThePageOpensTheCommandSocket) {
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    const std::string folder = dir.path().toStdString();
    auto machine = os::sim::Machine::create(os::sim::defaultRig());
    AppServices services(machine->backend(), nullptr,
                         {folder + "/preferences.conf", folder + "/token", folder, "/usr/bin/vistrel"});
    services.start();
    const auto path = commandSocketPath();
    ASSERT_TRUE(path);
    EXPECT_NE(askOverTheSocket(*path).status, 0) << "automation is off";

    std::unique_ptr<QWidget> page(makeMainWindowPage(services.ui(), SidebarSection::of(SidebarSection::Kind::automation)));
    ASSERT_NE(page, nullptr);
    auto* automation = page->findChild<QCheckBox*>(QStringLiteral("displaysAutomation"));
    ASSERT_NE(automation, nullptr);
    automation->click();
    QCoreApplication::processEvents(); // the server follows the settings one turn later
    const ClientResult result = askOverTheSocket(*path);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const DisplayInfo& display : services.displays().displays())
        EXPECT_NE(result.out.find(display.key), std::string::npos) << display.key;

    // Off again: the socket closes.
    automation->click();
    QCoreApplication::processEvents();
    EXPECT_NE(askOverTheSocket(*path).status, 0);
}

} // namespace
} // namespace vistrel
