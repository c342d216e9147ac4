// Saved layouts through the real executable on sim: the client keeps the arrangement, the
// sim control socket moves a display as another program would, and protection (or the
// client's "layout") puts it back; the layout outlives a restart in the database. A database
// that refuses writes (a full disk, a read-only folder) makes the client's changes errors.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <SQLiteCpp/SQLiteCpp.h>

#include <csignal>

#include "tests/e2e/harness.hpp"
#include "tests/support/poll.hpp"

using namespace vistrel::e2e;

namespace {

class LayoutEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApplication("test_e2e_layout");
    }

    void protection(bool on) {
        storeSetting(home, "displays_protection",
                     on ? R"({"enabled":true,"position":true,"resolution":true,"rotation":true,"mirroring":true,"colorProfile":false,"hdr":false})"
                        : R"({"enabled":false,"position":true,"resolution":true,"rotation":true,"mirroring":true,"colorProfile":false,"hdr":false})");
    }
    int savedLayouts() {
        SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT count(*) FROM display_layout").getInt();
    }
    Finished client(const QStringList& words) { return runToEnd(home, QStringList{QStringLiteral("display")} + words); }

    // The bounds of a display as the running sim machine has them.
    static std::optional<std::vector<double>> bounds(Instance& app, int id) {
        auto state = app.simControl({{"command", "state"}});
        if (!state || !state->contains("state")) return std::nullopt;
        for (const auto& d : (*state)["state"]["displays"])
            if (d.value("id", -1) == id) return d["bounds"].get<std::vector<double>>();
        return std::nullopt;
    }
    static bool waitForBounds(Instance& app, int id, const std::vector<double>& wanted) {
        return vistrel::test::pollUntil([&] { return bounds(app, id) == wanted; }, std::chrono::seconds(30),
                                        std::chrono::milliseconds(50));
    }

    Home home;
};

TEST_F(LayoutEndToEnd, KeptThroughTheClientPutBackAfterAnotherProgramMovedIt) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    protection(true);

    const std::vector<double> home3{-1920, 0, 1920, 1080};
    {
        Instance app(home);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        const Finished keep = client({QStringLiteral("perform"), QStringLiteral("keeplayout")});
        ASSERT_EQ(keep.exitCode, 0) << keep.out.toStdString() << keep.err.toStdString();
        EXPECT_EQ(savedLayouts(), 1);

        auto moved = app.simControl({{"command", "origin"}, {"id", 3}, {"x", -1920}, {"y", 300}});
        ASSERT_TRUE(moved && moved->value("ok", false)) << (moved ? moved->dump() : "no answer");
        EXPECT_TRUE(waitForBounds(app, 3, home3)) << app.log().toStdString();
        EXPECT_EQ(app.stop(SIGTERM), 0);
    }

    // Next run, protection off: the move stays until the client asks for the layout.
    protection(false);
    Instance again(home);
    ASSERT_TRUE(again.start()) << again.log().toStdString();
    const qsizetype beforeMove = again.log().size();
    auto moved = again.simControl({{"command", "origin"}, {"id", 3}, {"x", -1920}, {"y", 300}});
    ASSERT_TRUE(moved && moved->value("ok", false));
    // The registry logs the displays it reads after the move; protection's check runs in
    // the same turn of the program's event loop, before the sim's state can be asked.
    ASSERT_TRUE(again.waitForLog(QStringLiteral("displays: "), std::chrono::seconds(30), beforeMove))
        << again.log().toStdString();
    EXPECT_EQ(bounds(again, 3), (std::vector<double>{-1920, 300, 1920, 1080}));
    EXPECT_FALSE(again.log().mid(beforeMove).contains(QStringLiteral("layout differs")));
    const Finished restore = client({QStringLiteral("perform"), QStringLiteral("layout")});
    ASSERT_EQ(restore.exitCode, 0) << restore.out.toStdString() << restore.err.toStdString();
    EXPECT_EQ(restore.out.trimmed(), QStringLiteral("ok"));
    EXPECT_TRUE(waitForBounds(again, 3, home3));
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

// Another process makes the running program's database refuse writes, as a full disk
// does: the client hears every change that was not stored as an error, never "ok".
TEST_F(LayoutEndToEnd, ChangesTheDatabaseRefusesAreErrorsForTheClient) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    {
        SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READWRITE);
        for (const char* table : {"display_layout", "display_profile"})
            db.exec(std::string("CREATE TRIGGER refuse_") + table + " BEFORE INSERT ON " + table +
                    " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    const struct {
        QStringList words;
        QString answer;
    } cases[] = {
        {{QStringLiteral("perform"), QStringLiteral("keeplayout")},
         QStringLiteral("layout not kept. The arrangement could not be saved")},
        {{QStringLiteral("set"), QStringLiteral("display=main"), QStringLiteral("invert=on")},
         QStringLiteral("invert was changed but could not be saved")},
    };
    for (const auto& c : cases) {
        const Finished answer = client(c.words);
        EXPECT_NE(answer.exitCode, 0) << c.words.join(' ').toStdString();
        EXPECT_TRUE((answer.out + answer.err).contains(c.answer)) << (answer.out + answer.err).toStdString();
    }
    EXPECT_EQ(savedLayouts(), 0);
    EXPECT_TRUE(app.waitForLog(QStringLiteral("profile not saved: disk full"))) << app.log().toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace
