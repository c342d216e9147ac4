// The Shortcuts page and the hot keys with the program's own services on the simulated
// machine: the status item starts the manager with every action, a combination recorded on
// the page and pressed on the machine's keyboard acts on the display under the pointer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/app_services.hpp"
#include "app/app_ui.hpp"
#include "os/appearance/sim_appearance.hpp"
#include "core/common/log.hpp"
#include "os/backend.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/automation/automation_router.hpp"
#include "services/displays/display_manager.hpp"
#include "services/common/preferences.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/safety/display_safety.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/sidebar_section.hpp"
#include "tests/app/hot_keys_start.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"
#include "ui/hotkeys/shortcuts_page.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {
namespace {

class ShortcutsPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_app");
    }
    // The machine's backend as the program gets it; a test may take slots away.
    // The machine's backend with the desktop side the program adds (its colour scheme).
    virtual std::shared_ptr<os::Backend> backendOf(const std::shared_ptr<os::sim::Machine>& m) {
        auto backend = m->backend();
        backend->appearance = std::make_shared<os::sim::SimAppearance>(m);
        return backend;
    }
    virtual os::sim::Rig rig() { return os::sim::defaultRig(); }

    void SetUp() override {
        const std::string root = dir.path().toStdString();
        machine = os::sim::Machine::create(rig());
        auto backend = backendOf(machine);
        backend->keys = keys;
        services = std::make_unique<AppServices>(
            backend, grants,
            AppServices::Places{root + "/preferences.conf", root + "/http-token", root + "/autostart", "/usr/bin/vistrel"});
        shell = test::startWithHotKeys(*services, presenter);
        ASSERT_EQ(services->displays().displays().size(), 3u);
        page = std::make_unique<DisplayShortcutsSections>(&services->hotKeys(), shell.hotKeys->actions());
    }
    void TearDown() override {
        page.reset();
        shell = {};
        services->safety().resolvePending(true);
        services.reset();
    }
    bool inverted(std::uint32_t id) {
        return services->displays().profile(*services->displays().display(id)).picture.invert;
    }

    QTemporaryDir dir;
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::sim::SimGlobalKeys> keys = std::make_shared<os::sim::SimGlobalKeys>();
    std::shared_ptr<os::sim::SimPrivacyGrants> grants = std::make_shared<os::sim::SimPrivacyGrants>();
    std::unique_ptr<AppServices> services;
    WindowPresenter presenter;
    test::StartedShell shell;
    std::unique_ptr<DisplayShortcutsSections> page;
};

TEST_F(ShortcutsPageTest, EveryActionHasARowInItsSection) {
    EXPECT_TRUE(services->hotKeys().isStarted());
    EXPECT_EQ(services->hotKeys().keys().size(), 37);
    QStringList titles;
    for (QGroupBox* box : page->findChildren<QGroupBox*>()) titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Menu Bar Panel", "Brightness", "Volume", "Resolution", "Picture", "Arrangement",
                                   "Picture in Picture", "System"}));
    ASSERT_EQ(page->rows().size(), 37u);
    // The nine favourites follow the camera-housing row, numbered 1 to 9.
    const auto& rows = page->rows();
    const auto favorite = std::find_if(rows.begin(), rows.end(), [](auto* r) { return r->key() == "favorite1"; });
    ASSERT_NE(favorite, rows.end());
    EXPECT_EQ((*(favorite - 1))->key(), QStringLiteral("toggleNotch"));
    for (int i = 0; i < 9; ++i) EXPECT_EQ((*(favorite + i))->key(), QStringLiteral("favorite%1").arg(i + 1));
    for (auto* r : rows) EXPECT_EQ(r->mainButton()->text(), QStringLiteral("None"));
}

// The page in the window at its default size, warnings shown: nothing sticks out on the
// right (no sideways scrolling), in English and in the longer Vietnamese.
TEST_F(ShortcutsPageTest, ThePageFitsTheDefaultWindowInBothLanguages) {
    keys->occupy({'l', os::modifiers::control | os::modifiers::super});
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath(QStringLiteral("p.conf")));
    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    AppLocale::usePreferences(&prefs);
    AppLocale::follow();
    AppNavigationState nav;
    MainWindow window(nav);
    window.setPageFactory([this](const SidebarSection& section) { return makeMainWindowPage(services->ui(), section, {shell.hotKeys.get(), nullptr}); });
    window.setHeaderFactory([this] { return makeMainWindowNotices(services->ui()); });
    nav.setSidebarSelection(SidebarSection::of(SidebarSection::Kind::shortcuts));
    window.show();
    for (const char* language : {"en", "vi"}) {
        SCOPED_TRACE(language);
        prefs.setValue(AppLocale::kPreferenceKey, QString::fromLatin1(language));
        QApplication::processEvents();
        auto* sections = window.currentPage()->findChild<DisplayShortcutsSections*>();
        ASSERT_NE(sections, nullptr);
        sections->row(QStringLiteral("largerResolution"))->record(HotKey{37, 0x1100});
        sections->row(QStringLiteral("toggleMirror"))->record(HotKey{37, 0x1100});
        ASSERT_FALSE(sections->row(QStringLiteral("toggleMirror"))->warning().isEmpty());
        test::letLayoutsRun();
        auto* area = window.currentPage()->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width());
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(sections->mapTo(area->viewport(), QPoint(sections->width(), 0)).x(), area->viewport()->width());
        EXPECT_EQ(window.width(), 860);
    }
    AppLocale::usePreferences(nullptr);
}

TEST_F(ShortcutsPageTest, ARecordedCombinationActsOnTheDisplayUnderThePointer) {
    HotKeyRecorderRow* invert = page->row(QStringLiteral("invertColors"));
    ASSERT_NE(invert, nullptr);
    invert->record(HotKey{34, 0x1800}); // Control-Option-I
    EXPECT_TRUE(services->hotKeys().failed().empty());

    // The pointer is on the built-in panel.
    EXPECT_TRUE(keys->press('i', os::modifiers::control | os::modifiers::alt));
    ASSERT_TRUE(test::waitFor([&] { return inverted(1); }));
    EXPECT_FALSE(inverted(2));

    // The same combination on another row is refused with this row's title; the panel's
    // row is named by its own title.
    HotKeyRecorderRow* mirror = page->row(QStringLiteral("toggleMirror"));
    mirror->record(HotKey{34, 0x1800});
    EXPECT_EQ(mirror->warning(), QString::fromUtf8("“Invert Colors” already uses this shortcut. Choose a different one."));
    page->row(HotKeyManager::kTogglePanel)->record(HotKey{35, 0x1800});
    mirror->record(HotKey{35, 0x1800});
    EXPECT_EQ(mirror->warning(),
              QString::fromUtf8("“Open the menu bar panel” already uses this shortcut. Choose a different one."));
    EXPECT_FALSE(services->hotKeys().hotKey(mirror->key()));

    // A combination another program holds is kept with the warning.
    keys->occupy({'l', os::modifiers::control | os::modifiers::super});
    HotKeyRecorderRow* larger = page->row(QStringLiteral("largerResolution"));
    larger->record(HotKey{37, 0x1100});
    EXPECT_EQ(larger->warning(),
              QStringLiteral("Another app already uses this shortcut, so it does nothing here. Choose a different one."));

    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        page->row(QStringLiteral("brightnessUp"))->record(HotKey{126, 0x1800});
        page->row(QStringLiteral("brightnessDown"))->record(HotKey{125, 0x1800});
        // As tall as the rows need at this width, so no row gets spare room.
        page->resize(620, page->heightForWidth(620) > 0 ? page->heightForWidth(620) : page->sizeHint().height());
        page->show();
        QApplication::processEvents();
        EXPECT_TRUE(page->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/shortcuts-page.png")));
    }
}

// A machine like X11: no rich modes (so no HiDPI or camera-housing modes), no panel features
// (HDR, presets), no extended range, no colour switches and no desktop colour scheme.
class PlainMachineShortcutsTest : public ShortcutsPageTest {
protected:
    os::sim::Rig rig() override {
        auto r = os::sim::defaultRig();
        r.richModes = false;
        return r;
    }
    std::shared_ptr<os::Backend> backendOf(const std::shared_ptr<os::sim::Machine>& m) override {
        auto backend = std::make_shared<os::Backend>(*m->backend());
        backend->panel = nullptr;
        backend->extendedRange = nullptr;
        backend->color = nullptr;
        backend->appearance = nullptr;
        return backend;
    }
};

QString linkExample(QWidget* page) {
    auto* label = page->findChild<QLabel*>(QStringLiteral("linkExample"));
    return label ? label->text() : QString();
}

// What the machine cannot do is not offered: not on the Shortcuts page (nor grabbed as a hot
// key), not in the Automation page's link example; sent anyway, it is answered as such.
TEST_F(PlainMachineShortcutsTest, WhatTheMachineCannotDoIsNotOfferedAndIsRefused) {
    const QStringList missing{"toggleHiDPI", "toggleNotch", "toggleHDR", "nextPreset",
                              "toggleXDR",   "nightShift",  "trueTone",  "darkMode"};
    EXPECT_EQ(services->hotKeys().keys().size(), 37 - missing.size());
    for (const QString& key : missing) EXPECT_EQ(page->row(key), nullptr) << key.toStdString();
    for (const char* key : {"invertColors", "favorite1", "volumeUp", "rotate90", "makeMain"})
        EXPECT_NE(page->row(QString::fromLatin1(key)), nullptr) << key;
    QStringList titles;
    for (QGroupBox* box : page->findChildren<QGroupBox*>()) titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Menu Bar Panel", "Brightness", "Volume", "Resolution", "Picture", "Arrangement",
                                   "Picture in Picture"}))
        << "a section with nothing left goes";

    std::unique_ptr<QWidget> automation(makeMainWindowPage(services->ui(), SidebarSection::of(SidebarSection::Kind::automation)));
    EXPECT_EQ(linkExample(automation.get()), QStringLiteral("xdg-open \"vistrel://display/toggle?display=main&invert\""));

    struct Case {
        std::vector<std::string> words;
        std::string answer;
    };
    for (const Case& c : {Case{{"toggle", "display=main", "hdr"}, "hdr is not available on this machine"},
                          Case{{"set", "display=main", "hdr=on"}, "hdr is not available on this machine"},
                          Case{{"toggle", "display=main", "hidpi"}, "hidpi is not available on this machine"},
                          Case{{"toggle", "display=main", "notch"}, "notch is not available on this machine"},
                          Case{{"set", "display=main", "preset=1"}, "preset is not available on this machine"},
                          Case{{"toggle", "nightshift"}, "nightshift is not available on this machine"},
                          Case{{"set", "darkmode=on"}, "darkmode is not available on this machine"},
                          Case{{"toggle", "darkmode"}, "darkmode is not available on this machine"}}) {
        const AutomationReply reply = services->router().run(DisplayCommand::fromArguments(c.words));
        EXPECT_EQ(reply, (AutomationReply{false, c.answer})) << c.words.back();
    }
    EXPECT_EQ(services->router().run(DisplayCommand::fromArguments({"toggle", "display=main", "invert"})),
              (AutomationReply{true, "ok"}));
}

// The plain machine with only the displays in `turning` able to rotate.
class TurningShortcutsTest : public PlainMachineShortcutsTest {
protected:
    explicit TurningShortcutsTest(std::set<DisplayId> ids) : turning(std::move(ids)) {}
    os::sim::Rig rig() override {
        auto r = PlainMachineShortcutsTest::rig();
        for (auto& display : r.displays) display.canRotate = turning.contains(display.id);
        return r;
    }
    std::set<DisplayId> turning;
};
class NoRotationShortcutsTest : public TurningShortcutsTest {
protected:
    NoRotationShortcutsTest() : TurningShortcutsTest({}) {}
};
class OneTurningDisplayShortcutsTest : public TurningShortcutsTest {
protected:
    OneTurningDisplayShortcutsTest() : TurningShortcutsTest({2}) {}
};

// No display that can turn: the four rotations are neither listed nor grabbed, and the
// section keeps its other rows.
TEST_F(NoRotationShortcutsTest, RotationsAreNotOfferedWhereNoDisplayCanTurn) {
    const QStringList rotations{"rotate0", "rotate90", "rotate180", "rotate270"};
    for (const QString& key : rotations) {
        EXPECT_EQ(page->row(key), nullptr) << key.toStdString();
        EXPECT_FALSE(services->hotKeys().keys().contains(key)) << key.toStdString();
    }
    EXPECT_EQ(services->hotKeys().keys().size(), 37 - 8 - rotations.size());
    EXPECT_NE(page->row(QStringLiteral("makeMain")), nullptr) << "the Arrangement section stays";
}

// One display that can turn offers the rotations; pressed on one that cannot, the action
// says why in the log instead of doing nothing silently.
TEST_F(OneTurningDisplayShortcutsTest, ARotationOnADisplayThatCannotTurnSaysSoInTheLog) {
    ASSERT_NE(page->row(QStringLiteral("rotate90")), nullptr);
    const auto display = services->displays().display(3);
    ASSERT_TRUE(display);
    const std::uint64_t before = log::Store::shared().lastSequence();
    services->actions().perform(DisplayAction::rotate90, *display);
    bool said = false;
    for (const auto& entry : log::Store::shared().since(before))
        said = said || entry.message.find("rotation to 90 degrees not done") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(services->displays().display(3)->rotation, 0);
}

// Where the machine has them, the same are listed, and the example toggles HDR.
TEST_F(ShortcutsPageTest, AFullMachineOffersEveryActionAndTheHDRExample) {
    for (const char* key : {"toggleHiDPI", "toggleNotch", "toggleHDR", "nextPreset", "toggleXDR", "darkMode"})
        EXPECT_NE(page->row(QString::fromLatin1(key)), nullptr) << key;
    std::unique_ptr<QWidget> automation(makeMainWindowPage(services->ui(), SidebarSection::of(SidebarSection::Kind::automation)));
    EXPECT_EQ(linkExample(automation.get()), QStringLiteral("xdg-open \"vistrel://display/toggle?display=main&hdr\""));
}

} // namespace
} // namespace vistrel
