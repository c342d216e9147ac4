// The log window's model over a store of its own.

#include <gtest/gtest.h>

#include "services/shell/log_model.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

class LogModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The refresh test needs a Qt application for its timer and for processEvents.
        test::coreApplication("test_services_shell");
        store.setMirrorToStderr(false);
    }
    std::vector<std::string> messages(const std::vector<LogLine>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.message);
        return out;
    }
    // Must stay above model, which is built from it and has to be destroyed first.
    log::Store store;
    LogModel model{store};
};

TEST_F(LogModelTest, FiltersByTextAndProblems) {
    store.append(log::Level::info, "display 2 switched off");
    store.append(log::Level::error, "DDC write failed on display 2");
    store.append(log::Level::fault, "gamma table refused");
    store.append(log::Level::debug, "refresh");
    store.append(log::Level::notice, "override file not installed");
    // Appended lines reach the model only through read; until then they are in the store alone.
    model.read();
    ASSERT_EQ(model.lines().size(), 5u);

    struct Case {
        const char* search;
        bool problems;
        std::vector<std::string> shown;
    };
    // The search text is trimmed and case is ignored: " ddc " finds the DDC line, and blanks alone
    // hide nothing. Problems are errors and faults, not notices. Both filters must hold, so
    // "refresh", a debug line, finds nothing once problems only is on.
    const Case cases[] = {
        {"", false, {"display 2 switched off", "DDC write failed on display 2", "gamma table refused", "refresh",
                     "override file not installed"}},
        {"  \t ", false, {"display 2 switched off", "DDC write failed on display 2", "gamma table refused", "refresh",
                          "override file not installed"}},
        {"DISPLAY 2", false, {"display 2 switched off", "DDC write failed on display 2"}},
        {" ddc ", false, {"DDC write failed on display 2"}},
        {"displays", false, {"display 2 switched off", "DDC write failed on display 2", "gamma table refused", "refresh",
                             "override file not installed"}},  // the category is part of the text
        {"", true, {"DDC write failed on display 2", "gamma table refused"}},
        {"gamma", true, {"gamma table refused"}},
        {"refresh", true, {}},
        {"no such words", false, {}},
    };
    // One model serves all the cases, so each sets both filters. They work on the lines already
    // read, with no new read in between.
    for (const auto& c : cases) {
        model.setSearch(QString::fromUtf8(c.search));
        model.setProblemsOnly(c.problems);
        EXPECT_EQ(messages(model.shown()), c.shown) << '"' << c.search << "\" problems " << c.problems;
    }
}

TEST_F(LogModelTest, CopyTextIsUtcTimeCategoryAndMessage) {
    // A fixed time with a known answer: 1,765,893,932 seconds leave 50,732 after the whole days,
    // which is 14 h 5 min 32 s, and the remaining 123 ms follow the point. Using UTC keeps the
    // result the same in any time zone.
    const LogLine line{7, 1'765'893'932'123, log::Level::info, "displays", "mode 1920x1080 set in 12.5 ms"};
    EXPECT_EQ(LogModel::copyText(line), QStringLiteral("14:05:32.123  displays  mode 1920x1080 set in 12.5 ms"));

    store.append(log::Level::info, "first");
    store.append(log::Level::error, "second");
    store.append(log::Level::info, "third");
    model.read();
    model.setProblemsOnly(false);
    // "ir" is in "first" and "third", but neither in "second" nor in the category "displays",
    // which is searched too.
    model.setSearch(QStringLiteral("ir"));
    const QStringList copied = model.shownText().split(QLatin1Char('\n'));
    ASSERT_EQ(copied.size(), 2) << "only the shown lines, no line feed after the last";
    // Only the end is compared, because the line starts with the time at which it was appended.
    EXPECT_TRUE(copied[0].endsWith(QStringLiteral("  displays  first")));
    EXPECT_TRUE(copied[1].endsWith(QStringLiteral("  displays  third")));
    model.setSearch(QStringLiteral("nothing like it"));
    EXPECT_EQ(model.shownText(), QString());
}

TEST_F(LogModelTest, ReadsBySequenceKeepsTheNewest2000AndClearForgetsOnlyWhatWasRead) {
    // Many lines share one millisecond; none is skipped or read twice.
    for (int i = 0; i < 1500; ++i) store.append(log::Level::info, "line " + std::to_string(i));
    model.read();
    for (int i = 1500; i < 2100; ++i) store.append(log::Level::info, "line " + std::to_string(i));
    model.read();
    model.read();
    ASSERT_EQ(model.lines().size(), LogModel::kMaximumLines);
    EXPECT_EQ(model.lines().front().message, "line 100");
    EXPECT_EQ(model.lines().back().message, "line 2099");
    // Ids that rise by exactly one show that no line was lost or repeated where the two reads
    // meet.
    for (std::size_t i = 1; i < model.lines().size(); ++i)
        ASSERT_EQ(model.lines()[i].id, model.lines()[i - 1].id + 1);

    // Clearing empties the list but keeps the reading position; without that the next read would
    // fetch the old lines from the store again.
    model.clear();
    model.read();
    EXPECT_TRUE(model.lines().empty()) << "cleared lines do not come back";
    store.append(log::Level::info, "later");
    model.read();
    EXPECT_EQ(messages(model.lines()), std::vector<std::string>{"later"});
}

TEST_F(LogModelTest, RefreshRunsOnlyWhileStarted) {
    store.append(log::Level::info, "before");
    EXPECT_FALSE(model.isRefreshing());
    model.startRefresh();
    // A second start must not add a timer, or one stop would leave the other running.
    model.startRefresh();
    EXPECT_EQ(model.findChildren<QTimer*>().size(), 1u) << "one timer however often the window is shown";
    EXPECT_EQ(model.lines().size(), 1u) << "reads at once";
    model.stopRefresh();
    EXPECT_FALSE(model.isRefreshing());
    store.append(log::Level::info, "while closed");
    QCoreApplication::processEvents();
    EXPECT_EQ(model.lines().size(), 1u) << "nothing is read while the window is closed";
    // The reading position outlives the stop, so the line appended meanwhile is picked up at once
    // and "before" is not read again.
    model.startRefresh();
    EXPECT_EQ(messages(model.lines()), (std::vector<std::string>{"before", "while closed"}));
    model.stopRefresh();
}

} // namespace
