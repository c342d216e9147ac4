// Display event rules and hot keys through the real executable on sim: rules stored in the
// database run their programs when the sim control socket unplugs and plugs a display and
// sleeps and wakes the screens.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <csignal>

#include "tests/e2e/harness.hpp"
#include "tests/support/poll.hpp"

using namespace vistrel::e2e;

namespace {

class HotKeysEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApplication("test_e2e_hotkeys");
    }

    // An executable shell script that appends `line` to the marks file.
    void script(const QString& path, const QString& line) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"%1\" >> '%2'\n").arg(line, marks()).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString marks() const { return home.path() + QStringLiteral("/marks.txt"); }
    QStringList readMarks() const {
        QFile file(marks());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    bool waitForMarks(int count) const {
        vistrel::test::pollUntil([&] { return readMarks().size() >= count; });
        return readMarks().size() == count;
    }

    Home home;
};

TEST_F(HotKeysEndToEnd, EventRulesRunTheirProgramsInOrderOnSim) {
    ASSERT_EQ(createDatabase(home), "");
    const QString shortcuts = home.configFolder() + QStringLiteral("/shortcuts");
    ASSERT_TRUE(QDir().mkpath(shortcuts));
    script(shortcuts + QStringLiteral("/gone"), QStringLiteral("gone"));
    script(shortcuts + QStringLiteral("/back"), QStringLiteral("back"));
    script(shortcuts + QStringLiteral("/asleep"), QStringLiteral("asleep"));
    // "Open" of an executable starts it.
    const QString awake = home.path() + QStringLiteral("/awake");
    script(awake, QStringLiteral("awake"));
    const std::string awakePath = awake.toStdString();
    storeSetting(home, "display_event_actions",
                 R"([{"id":"00000000-0000-4000-8000-000000000001","trigger":"disconnected","display":"","kind":"shortcut","target":"gone"},)"
                 R"({"id":"00000000-0000-4000-8000-000000000002","trigger":"connected","display":"","kind":"shortcut","target":"back"},)"
                 R"({"id":"00000000-0000-4000-8000-000000000003","trigger":"sleep","display":"","kind":"shortcut","target":"asleep"},)"
                 R"({"id":"00000000-0000-4000-8000-000000000004","trigger":"sleep","display":"","kind":"shortcut","target":"../asleep"},)"
                 R"({"id":"00000000-0000-4000-8000-000000000005","trigger":"wake","display":"","kind":"open","target":")" +
                     awakePath + R"("}])");

    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    ASSERT_TRUE(app.simControl({{"command", "unplug"}, {"id", 2}}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("event disconnected: shortcut")));
    // Nothing for the displays there at the start: a rule that ran for them would have
    // logged its line before this first event's.
    for (const char* rule : {"event connected: shortcut", "event sleep: shortcut", "event wake: open"})
        EXPECT_FALSE(app.log().contains(QLatin1String(rule))) << rule;
    ASSERT_TRUE(waitForMarks(1)) << readMarks().join('|').toStdString();
    EXPECT_EQ(readMarks(), QStringList{"gone"});

    ASSERT_TRUE(app.simControl({{"command", "screensSleep"}}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("event shortcut refused")));
    ASSERT_TRUE(app.simControl({{"command", "screensWake"}}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("event wake: open")));
    ASSERT_TRUE(app.simControl({{"command", "plug"}, {"id", 2}}));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("event connected: shortcut")));
    ASSERT_TRUE(waitForMarks(4)) << readMarks().join('|').toStdString();
    EXPECT_EQ(readMarks(), (QStringList{"asleep", "awake", "back", "gone"}));

    // The log has the rules in the order their events came, the refused one among them.
    const QString log = app.log();
    const QStringList order{"event disconnected: shortcut", "event sleep: shortcut", "event shortcut refused",
                            "event wake: open", "event connected: shortcut"};
    qsizetype at = 0;
    for (const QString& line : order) {
        const qsizetype found = log.indexOf(line, at);
        ASSERT_GE(found, 0) << line.toStdString();
        at = found + 1;
    }
    EXPECT_EQ(app.stop(SIGTERM), std::optional<int>(0));
}

// The backlight level of a sim display, as its control socket reports it.
std::optional<double> backlight(Instance& app, int id) {
    auto state = app.simControl({{"command", "state"}});
    if (!state || !state->contains("state")) return std::nullopt;
    for (const auto& d : (*state)["state"]["displays"])
        if (d.value("id", -1) == id && d["brightness"].is_number()) return d["brightness"].get<double>();
    return std::nullopt;
}

TEST_F(HotKeysEndToEnd, AStoredHotKeyPressedOnTheSimKeyboardActsOnTheDisplayUnderThePointer) {
    ASSERT_EQ(createDatabase(home), "");
    {
        // Control-Option-Down for "Decrease Brightness", as the Shortcuts page stores it.
        QSettings preferences(home.preferencesPath(), QSettings::IniFormat);
        preferences.setValue(QStringLiteral("hotkey.brightnessDown.keyCode"), 125);
        preferences.setValue(QStringLiteral("hotkey.brightnessDown.modifiers"), 0x1800);
        // A stored value that is no number leaves its key without a combination.
        preferences.setValue(QStringLiteral("hotkey.brightnessUp.keyCode"), QStringLiteral("up"));
        preferences.setValue(QStringLiteral("hotkey.brightnessUp.modifiers"), 0x1800);
    }
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const auto registered = app.simControl({{"command", "hotKeys"}});
    ASSERT_TRUE(registered);
    EXPECT_EQ((*registered)["registered"].size(), 1u) << registered->dump();

    // The pointer starts on the built-in panel (display 1), which has a backlight.
    const auto before = backlight(app, 1);
    ASSERT_TRUE(before);
    const auto reply = app.simControl({{"command", "key"}, {"key", 0xff54}, {"modifiers", {"control", "alt"}}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["taken"], true) << reply->dump();
    std::optional<double> after;
    vistrel::test::pollUntil([&] {
        after = backlight(app, 1);
        return after && *after < *before;
    });
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *before);
    EXPECT_EQ(app.stop(SIGTERM), std::optional<int>(0));
}

} // namespace
