// The hot-key recorder rows and the Shortcuts page, over the simulated machine's global
// keys, with keys typed into the application.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "os/keys/sim_global_keys.hpp"
#include "services/common/preferences.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/app_locale.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"
#include "ui/hotkeys/shortcuts_page.hpp"
#include "ui/common/tones.hpp"
#include "ui/shell/appearance.hpp"

using namespace vistrel;
using test::waitFor;

namespace {

// %1 takes the title of the row that already holds the combination. This message goes with a
// refusal, where nothing is stored; kFailed goes with a combination that is stored although it
// could not be registered.
const QString kTaken = QString::fromUtf8("“%1” already uses this shortcut. Choose a different one.");
const QString kFailed =
    QStringLiteral("Another app already uses this shortcut, so it does nothing here. Choose a different one.");

// Sections of the sizes the page has: 2, 3, 13, 4, 9, 2, 3 actions.
class FixtureActions final : public HotKeyActions {
public:
    // Keys are the section title without its spaces plus a number from 1, so "Picture in Picture"
    // gives "PictureinPicture1" and "PictureinPicture2". The tests look rows up by these strings;
    // changing a title or a count here breaks those lookups and the totals checked below.
    std::vector<Section> sections() const override {
        std::vector<Section> sections;
        const std::pair<const char*, int> sizes[] = {{"Brightness", 2},   {"Volume", 3},
                                                     {"Resolution", 13},  {"Picture", 4},
                                                     {"Arrangement", 9},  {"Picture in Picture", 2},
                                                     {"System", 3}};
        for (const auto& [title, count] : sizes) {
            Section section{QString::fromLatin1(title), {}};
            for (int i = 1; i <= count; ++i)
                section.actions.push_back({QStringLiteral("%1%2").arg(QString::fromLatin1(title).remove(' ')).arg(i),
                                           QStringLiteral("%1 action %2").arg(QString::fromLatin1(title)).arg(i)});
            sections.push_back(std::move(section));
        }
        return sections;
    }
    // Nothing needs to happen here: the tests watch presses through the manager's press handler
    // instead.
    void perform(const QString&) override {}
    // The panel's key belongs to no section, so it is answered before the search. The title
    // returned here is what a refused row shows in its warning. A key found nowhere comes back
    // unchanged.
    QString titleOf(const QString& key) const override {
        if (key == HotKeyManager::kTogglePanel) return AppLocale::localized("Open the menu bar panel");
        for (const Section& section : sections())
            for (const Action& action : section.actions)
                if (action.key == key) return action.title;
        return key;
    }
};

// Builds the page over a manager whose preferences live in a temporary folder and whose global
// keys are simulated. Keys typed at the line edit stand for typing elsewhere in the application: a
// recording row has to catch a combination before the field gets it, while the text left in the
// field shows what was let through. The manager then holds the result, and the simulated keys show
// whether it was registered.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application has to exist before the first widget is made.
        test::widgetApplication("test_ui_hotkeys");
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        keys = std::make_shared<os::sim::SimGlobalKeys>();
        manager = std::make_unique<HotKeyManager>(*prefs, keys);
        // The names come from the same actions object the page is built from, so the manager knows
        // each key that gets a row.
        manager->start(hotKeyNames(&actions));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        layout->addWidget(field);
        page = new DisplayShortcutsSections(manager.get(), &actions, window.get());
        layout->addWidget(page);
        window->show();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The page holds plain pointers to the manager and the actions, so the window goes first,
    // while both still exist. It takes the field and the page with it.
    void TearDown() override { window.reset(); }

    HotKeyRecorderRow* row(const QString& key) const { return page->row(key); }
    // Sends the key to the line edit, never to the row. Callers that expect a recording to end
    // still wait for it, since that may take further turns of the event loop.
    void type(int key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(field, static_cast<Qt::Key>(key), mods);
        QApplication::processEvents();
        QApplication::processEvents();
    }

    FixtureActions actions;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    // Shared with the manager, so a test can press keys, occupy combinations and ask about the
    // pause on the very object the manager registers with.
    std::shared_ptr<os::sim::SimGlobalKeys> keys;
    std::unique_ptr<HotKeyManager> manager;
    std::unique_ptr<QWidget> window;
    // Both raw pointers are children of the window and are dangling once it is reset.
    QLineEdit* field = nullptr;
    DisplayShortcutsSections* page = nullptr;
};

TEST_F(RecorderTest, ThePageHasEightSectionsAndThirtySevenRowsThatStartEmpty) {
    const auto boxes = page->findChildren<QGroupBox*>();
    // Seven sections from the actions and one for the menu bar panel.
    ASSERT_EQ(boxes.size(), 8);
    EXPECT_EQ(boxes.front()->title(), QStringLiteral("Menu Bar Panel"));
    EXPECT_EQ(boxes.back()->title(), QStringLiteral("System"));
    // 2 + 3 + 13 + 4 + 9 + 2 + 3 = 36 action rows, plus the panel's own row in front.
    ASSERT_EQ(page->rows().size(), 37u);
    EXPECT_EQ(page->rows().front()->key(), HotKeyManager::kTogglePanel);
    for (HotKeyRecorderRow* r : page->rows()) {
        EXPECT_EQ(r->mainButton()->text(), QStringLiteral("None")) << r->key().toStdString();
        EXPECT_TRUE(r->warning().isEmpty());
        EXPECT_FALSE(r->removeButton()->isVisible());
    }
    // Without a manager the page shows nothing.
    DisplayShortcutsSections empty(nullptr, &actions);
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_TRUE(empty.findChildren<QGroupBox*>().isEmpty());
}

TEST_F(RecorderTest, AHiddenPageDoesNoWorkAndCatchesUpOnceShown) {
    HotKeyRecorderRow* r = row(QStringLiteral("Brightness1"));
    window->hide();
    // Changes the manager behind the page's back. The row must still read "None" while hidden,
    // then be right directly after show(), with no event processing in between.
    manager->update(r->key(), HotKey{11, 0x100});
    EXPECT_EQ(r->mainButton()->text(), QStringLiteral("None")) << "nothing done while hidden";
    window->show();
    EXPECT_EQ(r->mainButton()->text(), HotKey({11, 0x100}).displayString());
    EXPECT_TRUE(r->removeButton()->isVisible());
}

TEST_F(RecorderTest, OnlyAKeyWithControlAltOrSuperIsRecorded) {
    HotKeyRecorderRow* r = row(QStringLiteral("Brightness1"));
    QTest::mouseClick(r->mainButton(), Qt::LeftButton);
    // The click may have moved the focus to the button; typed text is only checked in the field,
    // so the field gets it back.
    field->setFocus();
    EXPECT_TRUE(r->isRecording());
    EXPECT_EQ(r->mainButton()->text(), QString::fromUtf8("Press keys…"));
    EXPECT_TRUE(r->cancelButton()->isVisible());

    // Shift-A and a lone modifier go to the focused field; recording goes on.
    type(Qt::Key_A, Qt::ShiftModifier);
    type(Qt::Key_Control, Qt::ControlModifier);
    // One letter only: Shift-A typed it, and the lone Control key added nothing.
    EXPECT_EQ(field->text().toUpper(), QStringLiteral("A"));
    EXPECT_TRUE(r->isRecording());

    // Super-Shift-A is Command-Shift-A: key code 0, mask 0x300.
    type(Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return !r->isRecording(); }));
    EXPECT_EQ(field->text().size(), 1) << "the combination never reaches the field";
    // 0x300 is Command 0x100 plus Shift 0x200. Reading the preferences as well shows that the
    // combination was saved, not just held by the manager.
    EXPECT_EQ(manager->hotKey(r->key()), (HotKey{0, 0x300}));
    EXPECT_EQ(HotKey::load(r->key(), *prefs), (HotKey{0, 0x300}));
    EXPECT_EQ(r->mainButton()->text(), QStringLiteral("Shift+Super+A"));
    EXPECT_TRUE(r->removeButton()->isVisible());
    EXPECT_FALSE(r->cancelButton()->isVisible());
    // Registered: pressing it on the machine reaches the manager's handler.
    QStringList presses;
    manager->setPressHandler([&](const QString& key) { presses << key; });
    // The simulated machine takes the character and modifiers, not the recorded key code and mask,
    // so this also checks the translation between the two.
    EXPECT_TRUE(keys->press('a', os::modifiers::super | os::modifiers::shift));
    ASSERT_TRUE(waitFor([&] { return presses == QStringList{r->key()}; }));

    // Keys that Qt names by their shifted symbol are the key underneath; F keys and arrows.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        HotKey recorded;
    };
    // "!" with Control and Shift becomes key 18 with 0x1000 + 0x200 = 0x1200, and Left with Alt
    // and Super gives 0x800 + 0x100 = 0x900. The keypad's 5 has a key code of its own, 0x57; the
    // keypad modifier adds nothing to the mask.
    const Case cases[] = {
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, {18, 0x1200}},
        {Qt::Key_F1, Qt::ControlModifier, {122, 0x1000}},
        {Qt::Key_Left, Qt::AltModifier | Qt::MetaModifier, {123, 0x900}},
        {Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, {0x57, 0x1000}},
    };
    // One row takes all the cases in turn, each replacing the last. None equals the combination
    // the first row holds, which would be refused.
    HotKeyRecorderRow* other = row(QStringLiteral("Volume1"));
    for (const Case& c : cases) {
        other->startRecording();
        type(c.key, c.mods);
        ASSERT_TRUE(waitFor([&] { return !other->isRecording(); }));
        EXPECT_EQ(manager->hotKey(other->key()), c.recorded) << c.key;
    }
}

TEST_F(RecorderTest, EscapeWithAnyModifiersCancels) {
    HotKeyRecorderRow* r = row(QStringLiteral("System1"));
    manager->update(r->key(), HotKey{11, 0x100});
    // The first entry is spelled out as KeyboardModifiers because both entries of the braced list
    // must have the same type. The second holds Control, Alt and Super, enough to record another
    // key, yet Escape still cancels.
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier}) {
        r->startRecording();
        type(Qt::Key_Escape, mods);
        ASSERT_TRUE(waitFor([&] { return !r->isRecording(); }));
        EXPECT_EQ(manager->hotKey(r->key()), (HotKey{11, 0x100}));
        EXPECT_EQ(r->mainButton()->text(), QStringLiteral("Super+B"));
    }
    // Cancel stops too, and leaving the page while recording takes the key filter away.
    r->startRecording();
    QTest::mouseClick(r->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(r->isRecording());
    r->startRecording();
    window->hide();
    EXPECT_FALSE(r->isRecording());
    // Control-C would be recorded if the row were still listening, so the unchanged combination
    // proves that the filter is gone.
    type(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(manager->hotKey(r->key()), (HotKey{11, 0x100}));
}

TEST_F(RecorderTest, ACombinationOfAnotherRowIsRefusedWithItsTitle) {
    HotKeyRecorderRow* panel = row(HotKeyManager::kTogglePanel);
    // Key 3 with 0x1800, Control 0x1000 plus Alt 0x800, is the Control-Alt-F typed further down.
    panel->record(HotKey{3, 0x1800});
    HotKeyRecorderRow* r = row(QStringLiteral("Picture2"));
    r->record(HotKey{4, 0x100});

    r->startRecording();
    type(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return !r->isRecording(); }));
    EXPECT_EQ(manager->hotKey(r->key()), (HotKey{4, 0x100})) << "the row keeps its combination";
    EXPECT_EQ(r->warning(), kTaken.arg(QStringLiteral("Open the menu bar panel")));

    // A row's own combination does not count as taken, so this changes nothing and Picture2 still
    // holds it when Arrangement9 asks for it.
    r->record(manager->hotKey(QStringLiteral("Picture2")).value());
    row(QStringLiteral("Arrangement9"))->record(HotKey{4, 0x100});
    EXPECT_EQ(row(QStringLiteral("Arrangement9"))->warning(), kTaken.arg(QStringLiteral("Picture action 2")));
    // The refused row had no combination before and has none after.
    EXPECT_FALSE(manager->hotKey(QStringLiteral("Arrangement9")));

    // The row's own combination is saved again without a warning; the first warning stays
    // until recording starts again.
    HotKeyRecorderRow* again = row(QStringLiteral("Arrangement9"));
    // Saving a free combination directly does not clear the earlier refusal; only startRecording()
    // does, as checked below.
    again->record(HotKey{5, 0x100});
    again->record(HotKey{5, 0x100});
    EXPECT_EQ(manager->hotKey(again->key()), (HotKey{5, 0x100}));
    EXPECT_FALSE(again->warning().isEmpty());
    again->startRecording();
    EXPECT_TRUE(again->warning().isEmpty());
    again->stopRecording();
}

TEST_F(RecorderTest, ACombinationAnotherProgramHoldsIsKeptWithAWarningUntilRemoved) {
    // Stands for another program's grab of Control-Alt-K, which the row records as key 40 with
    // mask 0x1800.
    keys->occupy({'k', os::modifiers::control | os::modifiers::alt});
    HotKeyRecorderRow* r = row(QStringLiteral("Resolution13"));
    r->startRecording();
    type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return !r->isRecording(); }));
    // Unlike a combination taken by another row, this one is stored and shown even though
    // registration failed.
    EXPECT_EQ(manager->hotKey(r->key()), (HotKey{40, 0x1800}));
    EXPECT_EQ(r->warning(), kFailed);
    EXPECT_EQ(r->mainButton()->text(), QStringLiteral("Ctrl+Alt+K"));

    // Runs only when the variable names a folder. Picture1 and Picture2 get the same combination
    // on purpose, so the picture shows a refusal as well as the failed registration above.
    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        row(QStringLiteral("Brightness1"))->record(HotKey{0, 0x300});
        row(HotKeyManager::kTogglePanel)->record(HotKey{49, 0x1800});
        row(QStringLiteral("Picture1"))->record(HotKey{34, 0x1000});
        row(QStringLiteral("Picture2"))->record(HotKey{34, 0x1000});
        window->resize(640, window->sizeHint().height());
        QApplication::processEvents();
        EXPECT_TRUE(page->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/shortcuts-page.png")));
    }

    QTest::mouseClick(r->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(manager->hotKey(r->key()));
    // Removing the combination must also drop it from the failed list, or the warning would stay
    // on an empty row.
    EXPECT_TRUE(manager->failed().empty());
    EXPECT_EQ(r->mainButton()->text(), QStringLiteral("None"));
    EXPECT_TRUE(r->warning().isEmpty());
    EXPECT_FALSE(r->removeButton()->isVisible());
}

// The note under the panel's row says no shortcut has keys only while that is true; what
// they act on it says always.
TEST_F(RecorderTest, TheNoteSaysNoShortcutHasKeysOnlyWhileNoneHas) {
    ASSERT_NE(page->note(), nullptr);
    const QString none = QStringLiteral(
        "None of the shortcuts has keys until you record some. The ones below act on the display the pointer is on.");
    EXPECT_EQ(page->note()->text(), none);
    // The note is compared right after each change, so it has to follow the manager at once,
    // without a turn of the event loop.
    row(QStringLiteral("Brightness1"))->record(HotKey{0, 0x300});
    EXPECT_EQ(page->note()->text(), QStringLiteral("The shortcuts below act on the display the pointer is on."));
    manager->update(QStringLiteral("Brightness1"), std::nullopt);
    EXPECT_EQ(page->note()->text(), none);
}

// A warning reads across the row, under the title and the controls alike: it was squeezed
// into half of the controls' column, a few words a line.
TEST_F(RecorderTest, AWarningTakesTheWholeWidthOfItsRow) {
    HotKeyRecorderRow* panel = row(HotKeyManager::kTogglePanel);
    panel->record(HotKey{3, 0x1800});
    HotKeyRecorderRow* r = row(QStringLiteral("Picture2"));
    // The panel's row already holds this combination, so the refusal supplies a long warning to
    // measure.
    r->record(HotKey{3, 0x1800});
    // As high as the rows need at that width: no spare height handed to the labels.
    window->resize(640, std::max(window->heightForWidth(640), window->minimumSizeHint().height()));
    // Widths and heights mean nothing until the pending layouts have run.
    test::letLayoutsRun();
    auto* text = r->findChild<QLabel*>(QStringLiteral("warning"));
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_GT(text->width(), r->width() * 3 / 4) << text->width() << " of " << r->width();
    EXPECT_LE(text->height(), 2 * text->fontMetrics().lineSpacing() + 2) << "two lines at most";
}

// A long title takes the room the buttons leave and stays on one line where that is
// enough; it wraps only in a row too narrow for it.
TEST_F(RecorderTest, ATitleWrapsOnlyWhereTheRowHasNoRoomForIt) {
    const QString title = QStringLiteral("Show This Display in a Floating Window");
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    // The holder owns the row and is destroyed at the end of the test body, before the fixture and
    // its manager.
    auto* r = new HotKeyRecorderRow(title, HotKeyManager::kTogglePanel, *manager, {}, &holder);
    column->addWidget(r);
    QLabel* label = nullptr;
    for (QLabel* l : r->findChildren<QLabel*>())
        if (l->text() == title) label = l;
    ASSERT_NE(label, nullptr);
    // Width in pixels of the title on a single line; both sizes of the holder are worked out from
    // it.
    const int needs = label->fontMetrics().horizontalAdvance(title);
    // The room the three buttons ask for, plus 60 pixels of allowance for the rest of the row.
    const int controls = r->mainButton()->sizeHint().width() + r->cancelButton()->sizeHint().width() +
                         r->findChild<QWidget*>(QStringLiteral("removeButton"))->sizeHint().width() + 60;
    holder.resize(needs + controls + 40, holder.sizeHint().height());
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    test::letLayoutsRun();
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << "one line with room to spare";
    EXPECT_GE(label->width(), needs);

    // Leaves about half the width the title needs, so it cannot fit on one line. The wait below
    // runs the layouts on each try, since the new height may take several passes.
    holder.resize(needs / 2 + controls, holder.height());
    test::letLayoutsRun();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        test::letLayoutsRun();
        return label->height() >= 2 * label->fontMetrics().lineSpacing();
    }, 5000)) << "wraps where the row is too narrow";
}

// "None" is drawn in the secondary tone of the palette in use, also after the theme is
// switched (it kept the light theme's colour on the dark button).
TEST_F(RecorderTest, NoneReadsInEitherThemeAfterASwitch) {
    HotKeyRecorderRow* r = row(QStringLiteral("Brightness1"));
    for (ThemePreference theme : {ThemePreference::dark, ThemePreference::light}) {
        applyThemePreference(theme);
        // Reads the palette afresh on each call, so the wait sees the button change.
        const auto ink = [&] { return r->mainButton()->palette().color(QPalette::ButtonText); };
        (void)QTest::qWaitFor([&] { return ink() == toneColour(Tone::secondary, QApplication::palette()); }, 30000);
        // The wait's result is dropped; this comparison fails instead and names the theme.
        EXPECT_EQ(ink(), toneColour(Tone::secondary, QApplication::palette())) << static_cast<int>(theme);
        EXPECT_GE(contrastRatio(ink(), QApplication::palette().color(QPalette::Button)), kTextContrast);
    }
}

TEST_F(RecorderTest, WhileARowRecordsTheProgramsOwnHotKeysLetTheirKeysThrough) {
    row(QStringLiteral("Brightness2"))->record(HotKey{2, 0x1800}); // Control-Option-D
    // The safety service's panic key, registered as it does.
    int panics = 0;
    const os::KeyCombination panic = *HotKey::panic().combination();
    // Registered directly with the global keys, not through the manager, so the pause has to cover
    // keys the manager knows nothing about.
    ASSERT_TRUE(keys->registerHotKey(os::kPanicHotKeyId, panic, [&](os::HotKeyId) { ++panics; }));
    QStringList presses;
    manager->setPressHandler([&](const QString& key) { presses << key; });

    // Two rows record at once: the keys come back when the last one stops.
    HotKeyRecorderRow* first = row(QStringLiteral("Brightness1"));
    HotKeyRecorderRow* second = row(QStringLiteral("Volume1"));
    first->startRecording();
    second->startRecording();
    EXPECT_TRUE(keys->hotKeysPaused());
    // A false result means no hot key took the press.
    EXPECT_FALSE(keys->press('d', os::modifiers::control | os::modifiers::alt));
    EXPECT_FALSE(keys->press(panic));
    first->stopRecording();
    // One row still records, so stopping the first must not end the pause.
    EXPECT_FALSE(keys->press(panic));
    second->stopRecording();
    EXPECT_FALSE(keys->hotKeysPaused());

    EXPECT_TRUE(keys->press('d', os::modifiers::control | os::modifiers::alt));
    EXPECT_TRUE(keys->press(panic));
    // Exactly one: the press made during the pause was dropped, not kept for later. The panic
    // count below shows the same.
    ASSERT_TRUE(waitFor([&] { return presses.size() == 1; }));
    EXPECT_EQ(panics, 1);
    // Leaving the page while recording gives them back too.
    first->startRecording();
    window->hide();
    EXPECT_FALSE(keys->hotKeysPaused());
}

} // namespace
