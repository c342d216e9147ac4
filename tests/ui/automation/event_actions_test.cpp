// The "When Displays Change" section over the sim machine's three displays: rules added and
// removed, every field of a row written into the stored rule, the display picker with a
// display that is not connected, and choosing a file (confirmed, cancelled, rule gone).
// With VISTREL_SCREENSHOT_DIR set, the section is saved there as event-actions-section.png,
// and with a shortcut name it refuses as event-actions-name-refused.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/automation/event_actions_section.hpp"

using namespace vistrel;
using Trigger = DisplayEventAction::Trigger;
using Kind = DisplayEventAction::Kind;

namespace {

using vistrel::test::spin;

// Picks an entry as the user does: the picker shows it and says it was chosen.
void pick(QComboBox* picker, const QString& text) {
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

QStringList entries(const QComboBox* picker) {
    QStringList out;
    for (int i = 0; i < picker->count(); ++i) out << picker->itemText(i);
    return out;
}

struct EventActionsTest : ::testing::Test {
    void SetUp() override {
        test::widgetApplication("test_ui_automation");
        log::Store::shared().setMirrorToStderr(false);
        settings.loadIfNeeded();
        machine = os::sim::Machine::create(os::sim::defaultRig());
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(machine->backend()), std::nullopt);
        manager->start();
        ASSERT_EQ(manager->displays().size(), 3u);
    }
    EventActionsSection& open() {
        section = std::make_unique<EventActionsSection>(settings, *manager, QStringLiteral("/home/me/.config/vistrel/shortcuts"),
                                                        [this](QWidget*) {
                                                            ++asked;
                                                            return chosen;
                                                        });
        section->resize(560, section->sizeHint().height());
        section->show();
        spin();
        return *section;
    }
    const std::vector<DisplayEventAction>& rules() const { return settings.settings().displayEventActions; }
    EventActionRow* row(std::size_t i) const { return section->rows().at(i); }
    DisplayInfo display(std::size_t i) const { return manager->displays().at(i); }
    static DisplayEventAction rule(const char* id, Trigger trigger, std::string display, Kind kind, std::string target) {
        return {*Uuid::parse(id), trigger, std::move(display), kind, std::move(target)};
    }

    AppDatabase database = AppDatabase::inMemory();
    SettingsViewModel settings{database};
    std::shared_ptr<os::sim::Machine> machine;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<EventActionsSection> section;
    QString chosen;
    int asked = 0;
};

TEST_F(EventActionsTest, RulesAreAddedAndRemovedInTheSettings) {
    auto& page = open();
    EXPECT_TRUE(page.rows().empty());
    EXPECT_EQ(page.title(), QStringLiteral("When Displays Change"));
    auto* footer = page.findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains(QStringLiteral("/home/me/.config/vistrel/shortcuts"))) << "where shortcuts live";

    page.addButton()->click();
    page.addButton()->click();
    ASSERT_EQ(rules().size(), 2u);
    ASSERT_EQ(page.rows().size(), 2u);
    // A new rule: any display connecting runs a shortcut not named yet (so nothing runs).
    for (const auto& r : rules()) {
        EXPECT_EQ(r.trigger, Trigger::connected);
        EXPECT_EQ(r.display, "");
        EXPECT_EQ(r.kind, Kind::shortcut);
        EXPECT_EQ(r.target, "");
    }
    EXPECT_NE(rules()[0].id, rules()[1].id);
    EXPECT_EQ(row(0)->triggerPicker()->currentText(), QStringLiteral("A display connects"));
    EXPECT_EQ(row(0)->displayPicker()->currentText(), QStringLiteral("Any display"));
    EXPECT_EQ(row(0)->kindPicker()->currentText(), QStringLiteral("Run the Shortcut"));
    EXPECT_TRUE(row(0)->shortcutField()->isVisible());
    EXPECT_FALSE(row(0)->chooseButton()->isVisible());

    const Uuid second = rules()[1].id;
    row(0)->removeButton()->click();
    ASSERT_EQ(rules().size(), 1u);
    EXPECT_EQ(rules()[0].id, second);
    ASSERT_EQ(page.rows().size(), 1u);
    EXPECT_EQ(row(0)->ruleId(), second);
    row(0)->removeButton()->click();
    EXPECT_TRUE(rules().empty());
    EXPECT_TRUE(page.rows().empty());

    // Stored at once.
    page.addButton()->click();
    SettingsViewModel again(database);
    again.loadIfNeeded();
    EXPECT_EQ(again.settings().displayEventActions, rules());
}

TEST_F(EventActionsTest, EveryFieldOfARowWritesTheRule) {
    settings.edit([](AppSettings& s) {
        s.displayEventActions = {
            rule("00000000-0000-4000-8000-000000000001", Trigger::connected, "", Kind::shortcut, ""),
            rule("00000000-0000-4000-8000-000000000002", Trigger::wake, "", Kind::shortcut, "lights"),
        };
    });
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Left"; });
    auto& page = open();
    ASSERT_EQ(page.rows().size(), 2u);
    EventActionRow* r = row(0);

    // The display picker: any display, then the connected ones by shown name.
    EXPECT_EQ(entries(r->displayPicker()),
              (QStringList{QStringLiteral("Any display"), QString::fromStdString(display(0).systemName),
                           QStringLiteral("Left"), QString::fromStdString(display(2).systemName)}));
    pick(r->triggerPicker(), QStringLiteral("A display disconnects"));
    EXPECT_EQ(rules()[0].trigger, Trigger::disconnected);
    pick(r->displayPicker(), QStringLiteral("Left"));
    EXPECT_EQ(rules()[0].display, display(1).key);
    EXPECT_TRUE(r->displayPicker()->isVisible());

    // Sleep and wake hide the picker; the key stays.
    pick(r->triggerPicker(), QStringLiteral("The displays sleep"));
    EXPECT_EQ(rules()[0].trigger, Trigger::sleep);
    EXPECT_FALSE(r->displayPicker()->isVisible());
    EXPECT_EQ(rules()[0].display, display(1).key);
    EXPECT_FALSE(row(1)->displayPicker()->isVisible());

    // Every keystroke is stored; the field keeps the focus.
    QLineEdit* field = r->shortcutField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("dim"));
    EXPECT_EQ(rules()[0].target, "dim");
    EXPECT_EQ(row(0)->shortcutField(), field) << "the row was not rebuilt";
    EXPECT_EQ(rules()[1].target, "lights") << "the other rule is untouched";

    // The kind keeps the target text: a name shows as the path's last part.
    settings.edit([](AppSettings& s) { s.displayEventActions[0].target = "/usr/share/sounds/chime.oga"; });
    pick(r->kindPicker(), QStringLiteral("Open"));
    EXPECT_EQ(rules()[0].kind, Kind::open);
    EXPECT_EQ(rules()[0].target, "/usr/share/sounds/chime.oga");
    EXPECT_FALSE(r->shortcutField()->isVisible());
    EXPECT_TRUE(r->chooseButton()->isVisible());
    EXPECT_EQ(r->pathLabel()->text(), QStringLiteral("chime.oga"));
    pick(r->kindPicker(), QStringLiteral("Run the Shortcut"));
    EXPECT_EQ(r->shortcutField()->text(), QStringLiteral("/usr/share/sounds/chime.oga"));
    pick(r->kindPicker(), QStringLiteral("Open"));

    // Choosing: confirmed replaces the whole target, cancelled keeps it.
    chosen = QStringLiteral("/usr/bin/xterm");
    r->chooseButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rules()[0].target, "/usr/bin/xterm");
    EXPECT_EQ(r->pathLabel()->text(), QStringLiteral("xterm"));
    chosen.clear();
    r->chooseButton()->click();
    EXPECT_EQ(rules()[0].target, "/usr/bin/xterm");
    // A rule removed meanwhile is not brought back.
    const Uuid gone = rules()[0].id;
    r->removeButton()->click();
    chosen = QStringLiteral("/usr/bin/true");
    page.choose(gone);
    ASSERT_EQ(rules().size(), 1u);
    EXPECT_EQ(rules()[0].target, "lights");
}

TEST_F(EventActionsTest, ADisplayNotConnectedStaysChosenUntilAnotherIs) {
    settings.edit([](AppSettings& s) {
        s.displayEventActions = {
            rule("00000000-0000-4000-8000-000000000001", Trigger::connected, "gone-display", Kind::open, ""),
        };
    });
    auto& page = open();
    EventActionRow* r = row(0);
    EXPECT_EQ(r->displayPicker()->count(), 5);
    EXPECT_EQ(r->displayPicker()->currentText(), QStringLiteral("A display not connected now"));
    EXPECT_EQ(r->pathLabel()->text(), QString()) << "no target, no path";
    pick(r->displayPicker(), QStringLiteral("Any display"));
    EXPECT_EQ(rules()[0].display, "");
    EXPECT_EQ(r->displayPicker()->count(), 4) << "the option went with the key";

    // A chosen display that leaves keeps its place in the rule.
    pick(r->displayPicker(), QString::fromStdString(display(2).systemName));
    const std::string key = display(2).key;
    machine->unplug(display(2).id);
    manager->refresh();
    spin();
    EXPECT_EQ(rules()[0].display, key);
    EXPECT_EQ(row(0)->displayPicker()->currentText(), QStringLiteral("A display not connected now"));
    (void)page;
}

TEST_F(EventActionsTest, ChangesKeepTheRowsAndAHiddenSectionCatchesUpOnceShown) {
    settings.edit([](AppSettings& s) {
        s.displayEventActions = {rule("00000000-0000-4000-8000-000000000001", Trigger::connected, "", Kind::shortcut, "Dim")};
    });
    auto& page = open();
    QPointer<EventActionRow> r = row(0);
    // The display list is filled again only when its entries change: an open list stays.
    int emptied = 0;
    QObject::connect(r->displayPicker()->model(), &QAbstractItemModel::rowsRemoved, [&] { ++emptied; });
    settings.edit([](AppSettings& s) { s.displayEventActions[0].target = "Dim more"; });
    manager->refresh();
    spin();
    EXPECT_EQ(row(0), r.data());
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(r->shortcutField()->text(), QStringLiteral("Dim more"));

    page.hide();
    settings.edit([](AppSettings& s) { s.displayEventActions[0].kind = Kind::open; });
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Desk"; });
    spin();
    EXPECT_TRUE(r->shortcutField()->isVisibleTo(r)) << "nothing done while hidden";
    EXPECT_EQ(r->displayPicker()->findText(QStringLiteral("Desk")), -1);

    page.show();
    spin();
    EXPECT_EQ(row(0), r.data());
    EXPECT_FALSE(r->shortcutField()->isVisibleTo(r));
    EXPECT_GE(r->displayPicker()->findText(QStringLiteral("Desk")), 0);
}

// A shortcut name the rule would refuse when it runs is said where it is typed; a name that
// runs, or an Open rule, says nothing.
TEST_F(EventActionsTest, AShortcutNameThatWouldBeRefusedIsSaidWhereItIsTyped) {
    settings.edit([](AppSettings& s) {
        s.displayEventActions = {rule("00000000-0000-4000-8000-000000000001", Trigger::connected, "", Kind::shortcut, "")};
    });
    open();
    EventActionRow* r = row(0);
    EXPECT_FALSE(r->nameProblem()->isVisible());
    struct Case {
        const char* typed;
        bool refused;
    };
    for (const Case& c : {Case{"../evil", true}, Case{"lights", false}, Case{".hidden", true}, Case{"-x", true},
                          Case{"dir/lights", true}, Case{"desk lights", false}}) {
        r->shortcutField()->selectAll();
        QTest::keyClicks(r->shortcutField(), QString::fromUtf8(c.typed));
        spin();
        EXPECT_EQ(rules()[0].target, c.typed);
        EXPECT_EQ(r->nameProblem()->isVisible(), c.refused) << c.typed;
    }
    r->shortcutField()->selectAll();
    QTest::keyClicks(r->shortcutField(), QStringLiteral("../evil"));
    spin();
    ASSERT_TRUE(r->nameProblem()->isVisible());
    EXPECT_TRUE(r->nameProblem()->text().contains(QStringLiteral("would not run"))) << r->nameProblem()->text().toStdString();
    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        // On its own the section keeps the height it opened with; on the page the scroll area
        // gives it the height the note needs at its width, and so does the picture.
        section->resize(section->width(), section->heightForWidth(section->width()));
        test::letLayoutsRun();
        EXPECT_GE(r->nameProblem()->height(), r->nameProblem()->heightForWidth(r->nameProblem()->width()));
        EXPECT_TRUE(section->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/event-actions-name-refused.png")));
    }
    pick(r->kindPicker(), QStringLiteral("Open"));
    spin();
    EXPECT_FALSE(r->nameProblem()->isVisible()) << "an Open rule has its own rule for its target";
}

// Without a chooser of its own, Choose… opens a file dialog in the user's home, titled for
// what it picks, wide enough that the size and type columns show whole.
TEST_F(EventActionsTest, ChooseOpensAFileDialogInTheHomeFolder) {
    settings.edit([](AppSettings& s) {
        s.displayEventActions = {rule("00000000-0000-4000-8000-000000000001", Trigger::connected, "", Kind::open, "")};
    });
    // A home of its own with one file of 14 KiB, whose size and type the list shows.
    QTemporaryDir home;
    const QByteArray formerHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QFile file(home.filePath(QStringLiteral("Desk lamp schedule.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(14 * 1024, 'x'));
    file.close();
    section = std::make_unique<EventActionsSection>(settings, *manager, QStringLiteral("/home/me/.config/vistrel/shortcuts"));
    section->show();
    spin();
    QString directory, title;
    bool columnsWhole = false;
    QTimer::singleShot(0, [&] {
        test::waitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        test::waitFor([&] {
            auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            return tree && tree->model() && tree->model()->rowCount(tree->rootIndex()) > 0;
        });
        test::letLayoutsRun();
        directory = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            const int rows = std::min(50, tree->model()->rowCount(tree->rootIndex()));
            columnsWhole = rows > 0;
            for (int column = 1; column < tree->header()->count(); ++column) {
                if (tree->header()->isSectionHidden(column)) continue;
                for (int r = 0; r < rows; ++r) {
                    const QModelIndex index = tree->model()->index(r, column, tree->rootIndex());
                    columnsWhole = columnsWhole && tree->header()->sectionSize(column) >= tree->sizeHintForIndex(index).width();
                }
            }
        }
        dialog->reject();
    });
    row(0)->chooseButton()->click();
    qputenv("HOME", formerHome);
    EXPECT_EQ(directory, QDir(home.path()).absolutePath());
    EXPECT_EQ(title, QStringLiteral("Choose a Program or a File to Open"));
    EXPECT_TRUE(columnsWhole) << "a column of the list is cut";
    EXPECT_EQ(rules()[0].target, "") << "cancelled: nothing chosen";
}

TEST_F(EventActionsTest, Screenshot) {
    settings.edit([this](AppSettings& s) {
        s.displayEventActions = {
            rule("00000000-0000-4000-8000-000000000001", Trigger::connected, display(1).key, Kind::shortcut, "desk-lights"),
            rule("00000000-0000-4000-8000-000000000002", Trigger::sleep, "", Kind::open, "/usr/bin/xterm"),
        };
    });
    open();
    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(section->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/event-actions-section.png")));
    }
}

} // namespace
