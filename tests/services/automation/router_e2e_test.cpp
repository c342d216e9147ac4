// The router's brightness and monitor names through the command-line client, on the real
// executable and the simulated machine: what reaches the monitor's bus and what `get`
// reports back.

#include <gtest/gtest.h>

#include <QFile>


#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "tests/e2e/harness.hpp"
#include "tests/services/automation/support.hpp"
#include "tests/support/poll.hpp"

namespace vistrel::e2e {
namespace {

class RouterEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vistrel::testing::ensureApplication(); }

    void SetUp() override {
        ASSERT_EQ(createDatabase(home), "");
        storeSetting(home, "displays_automation", "1");
    }

    Finished client(QStringList words) {
        words.prepend(QStringLiteral("display"));
        return runToEnd(home, words);
    }

    // The first display of a `get` report with that name.
    nlohmann::json reported(const std::string& name) {
        const Finished get = client({QStringLiteral("get")});
        auto report = nlohmann::json::parse(get.out.toStdString(), nullptr, false);
        if (!report.is_object()) return {};
        for (const auto& d : report["displays"])
            if (d["name"] == name) return d;
        return {};
    }

    Home home;
};

// The values a monitor of the sim machine accepted for one code ("0x62"), in order.
std::vector<std::string> monitorSets(Instance& app, const std::string& code, const char* connector = "DP-1") {
    std::vector<std::string> sets;
    auto monitor = app.simControl({{"command", "ddcMonitor"}, {"connector", connector}});
    if (!monitor) return sets;
    const std::string prefix = "set " + code + "=";
    for (const auto& t : (*monitor)["transfers"]) {
        const std::string note = t.value("note", "");
        if (note.starts_with(prefix)) sets.push_back(note.substr(prefix.size()));
    }
    return sets;
}

// The stored display profiles by display key.
std::map<std::string, nlohmann::json> storedProfiles(const Home& home) {
    std::map<std::string, nlohmann::json> profiles;
    SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(db, "SELECT key, json FROM display_profile");
    while (rows.executeStep())
        profiles[rows.getColumn(0).getString()] = nlohmann::json::parse(rows.getColumn(1).getString(), nullptr, false);
    return profiles;
}

// A check that runs the client or asks the sim every time: at most one every 50 ms.
template <typename F>
bool eventually(F done) {
    return vistrel::test::pollUntil(done, std::chrono::seconds(30), std::chrono::milliseconds(50));
}

TEST_F(RouterEndToEnd, ContrastReachesTheMonitorsBusAndBrightnessComesBackInGet) {
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.simControl({{"command", "ddcClearTransfers"}}));

    // The monitor answers over DDC/CI once its port is found.
    Finished contrast;
    ASSERT_TRUE(eventually([&] {
        contrast = client({QStringLiteral("set"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("contrast=40%")});
        return contrast.exitCode == 0;
    })) << contrast.err.toStdString();
    EXPECT_EQ(contrast.out, QStringLiteral("ok\n"));
    // Set VCP Feature 0x12 = 40: host address 0x51, length 0x84, opcode 0x03, code, value
    // high and low byte, checksum (0x6E ^ every byte before it).
    nlohmann::json setPacket;
    ASSERT_TRUE(eventually([&] {
        auto monitor = app.simControl({{"command", "ddcMonitor"}, {"connector", "DP-1"}});
        if (!monitor) return false;
        for (const auto& t : (*monitor)["transfers"])
            if (t.value("note", "") == "set 0x12=40") setPacket = t;
        return !setPacket.is_null();
    })) << app.log().toStdString();
    EXPECT_EQ(setPacket["address"], 0x37);
    EXPECT_EQ(setPacket["bytes"], "518403120028" + std::string("82")) << setPacket.dump();

    // The monitor without DDC/CI is dimmed with its colour table, and get says so.
    const Finished half = client({QStringLiteral("set"), QStringLiteral("name=ZW24 Office"), QStringLiteral("brightness=50%")});
    EXPECT_EQ(half.exitCode, 0) << half.err.toStdString();
    auto office = reported("ZW24 Office");
    EXPECT_EQ(office["brightness"], 0.5) << office.dump();
    EXPECT_EQ(office["brightnessMethod"], "gamma");

    // One brightness step is one sixteenth.
    const Finished up = client({QStringLiteral("perform"), QStringLiteral("name=ZW24 Office"), QStringLiteral("brightnessup")});
    EXPECT_EQ(up.exitCode, 0) << up.err.toStdString();
    EXPECT_EQ(reported("ZW24 Office")["brightness"], 0.563);
    const Finished down = client({QStringLiteral("perform"), QStringLiteral("name=ZW24 Office"), QStringLiteral("brightnessdown"),
                                  QStringLiteral("brightnessdown")});
    EXPECT_EQ(down.exitCode, 0) << down.err.toStdString();
    EXPECT_EQ(reported("ZW24 Office")["brightness"], 0.438);

    // Refusals come back as errors, with nothing sent.
    const Finished noDDC = client({QStringLiteral("set"), QStringLiteral("name=ZW24 Office"), QStringLiteral("volume=0.5")});
    EXPECT_EQ(noDDC.exitCode, 1);
    EXPECT_EQ(noDDC.err, QStringLiteral("ZW24 Office has no DDC connection\n"));
    const Finished power = client({QStringLiteral("set"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("vcp=0xD6=5")});
    EXPECT_EQ(power.exitCode, 1);
    EXPECT_EQ(power.err, QStringLiteral("writing any VCP code is a risky setting, off in Vistrel\n"));

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(RouterEndToEnd, ExtendedBrightnessAndLoudspeakers) {
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    const auto run = [&](QStringList words) { return client(std::move(words)); };
    EXPECT_EQ(run({QStringLiteral("set"), QStringLiteral("name=ZW24 Office"), QStringLiteral("xdr=on")}).err,
              QStringLiteral("ZW24 Office is not an XDR display\n"));
    // The built-in panel has headroom on this machine: above 1 once extended brightness is on.
    const Finished on = run({QStringLiteral("set"), QStringLiteral("display=builtin"), QStringLiteral("xdr=on"),
                             QStringLiteral("brightness=150%")});
    EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
    auto panel = reported("Built-in Display");
    EXPECT_EQ(panel["xdr"], true) << panel.dump();
    EXPECT_EQ(panel["brightness"], 1.5) << panel.dump();
    EXPECT_TRUE(panel.contains("nits")) << panel.dump();
    // Toggling it off brings the panel back to 1.
    EXPECT_EQ(run({QStringLiteral("toggle"), QStringLiteral("display=builtin"), QStringLiteral("xdr")}).exitCode, 0);
    panel = reported("Built-in Display");
    EXPECT_EQ(panel["xdr"], false) << panel.dump();
    EXPECT_EQ(panel["brightness"], 1.0) << panel.dump();

    // Volume 30 of 100 steps up to 5/16 of the maximum: 31. Until the monitor has answered
    // its first reads (and with nothing saved) the step is refused, never made from a guess.
    ASSERT_TRUE(app.simControl({{"command", "ddcClearTransfers"}}));
    const QStringList volumeUp{QStringLiteral("perform"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("volumeup")};
    Finished up;
    ASSERT_TRUE(eventually([&] {
        up = run(volumeUp);
        return up.exitCode == 0;
    })) << up.err.toStdString();
    // Each value goes out as many times as the monitor's write count asks.
    const auto arrives = [&](const std::string& level) {
        return eventually([&] {
            const auto sets = monitorSets(app, "0x62");
            return !sets.empty() && sets.back() == level;
        });
    };
    ASSERT_TRUE(arrives("31")) << app.log().toStdString();
    for (const auto& sent : monitorSets(app, "0x62")) EXPECT_EQ(sent, "31") << "a step from a guessed volume";

    // Every step moves the monitor: from 50 up to 56, whose next sixteenth up (0.5625) is
    // 56 again, so the next press goes on to 63; from 69 down, 0.6875 is 69 again: 63.
    ASSERT_EQ(run({QStringLiteral("set"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("volume=50%")}).exitCode, 0);
    ASSERT_TRUE(arrives("50"));
    const QStringList volumeDown{QStringLiteral("perform"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("volumedown")};
    for (const auto& [words, level] : {std::pair{volumeUp, "56"}, std::pair{volumeUp, "63"}, std::pair{volumeUp, "69"},
                                        std::pair{volumeDown, "63"}}) {
        ASSERT_EQ(run(words).exitCode, 0);
        ASSERT_TRUE(arrives(level)) << "expected " << level << ", the monitor got "
                                    << nlohmann::json(monitorSets(app, "0x62")).dump();
    }

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

// A monitor that answers "unsupported" for volume and contrast: after its first reads, a
// change to either is refused with a plain answer, nothing reaches its bus and nothing is
// saved; a display without DDC/CI refuses the volume step as it refuses set volume=. The
// road to the monitor is in the debug log.
TEST_F(RouterEndToEnd, ControlsTheMonitorLacksAreRefusedNotSentNorSaved) {
    QFile defaults(QStringLiteral(VISTREL_SOURCE_DIR "/resources/rigs/default.json"));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    auto rig = nlohmann::json::parse(defaults.readAll().toStdString());
    ASSERT_EQ(rig["displays"][1]["connector"], "DP-1");
    rig["displays"][1]["ddc"]["faults"]["unsupported"] = {"0x62", "0x12"};
    const QString rigPath = home.path() + QStringLiteral("/no-speakers.json");
    QFile rigFile(rigPath);
    ASSERT_TRUE(rigFile.open(QIODevice::WriteOnly));
    rigFile.write(QByteArray::fromStdString(rig.dump()));
    rigFile.close();
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("VISTREL_RIG"), rigPath);

    Instance app(home, {}, environment);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("the monitor has no control 0x12, 0x62"))) << app.log().toStdString();
    ASSERT_TRUE(app.simControl({{"command", "ddcClearTransfers"}}));

    const QString monitor = QStringLiteral("name=VT2720 Pro");
    struct Case {
        QStringList words;
        QString answer;
    };
    for (const Case& c : {Case{{"perform", monitor, "volumeup"}, "VT2720 Pro has no volume control\n"},
                          Case{{"perform", monitor, "volumedown"}, "VT2720 Pro has no volume control\n"},
                          Case{{"set", monitor, "volume=40%"}, "VT2720 Pro has no volume control\n"},
                          Case{{"set", monitor, "contrast=50%"}, "VT2720 Pro has no contrast control\n"},
                          Case{{"perform", "name=ZW24 Office", "volumeup"}, "ZW24 Office has no DDC connection\n"}}) {
        const Finished refused = client(c.words);
        EXPECT_EQ(refused.exitCode, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(refused.err, c.answer) << c.words.join(' ').toStdString();
    }
    // A control it has still goes through, after the refusals.
    ASSERT_EQ(client({QStringLiteral("set"), monitor, QStringLiteral("mute=on")}).exitCode, 0);
    ASSERT_TRUE(eventually([&] { return !monitorSets(app, "0x8D").empty(); })) << app.log().toStdString();
    EXPECT_EQ(monitorSets(app, "0x62"), std::vector<std::string>{});
    EXPECT_EQ(monitorSets(app, "0x12"), std::vector<std::string>{});

    // The write's line comes once the transfer is over.
    EXPECT_TRUE(app.waitForLog(QStringLiteral(": set 0x8d=1 (1 of 2): 84 03 8d 00 01")));
    const QString log = app.log();
    for (const char* line : {": get 0x62 (1 of 5): 82 01 62", ": get 0x62: reply ", ": 0x62 is not supported by the monitor"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    const std::string key = reported("VT2720 Pro").value("key", "");
    EXPECT_EQ(app.stop(SIGTERM), 0);

    const auto profiles = storedProfiles(home);
    ASSERT_TRUE(profiles.contains(key)) << key;
    const auto codes = profiles.at(key).value("ddcValues", nlohmann::json::array());
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
        EXPECT_NE(codes[i], 0x62) << codes.dump();
        EXPECT_NE(codes[i], 0x12) << codes.dump();
    }
}

TEST_F(RouterEndToEnd, AChangeAnsweredOkIsKeptWhenTheProgramQuitsAtOnce) {
    std::string office, monitor;
    {
        Instance app(home);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        Finished contrast;
        ASSERT_TRUE(eventually([&] {
            contrast = client({QStringLiteral("set"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("contrast=25%")});
            return contrast.exitCode == 0;
        })) << contrast.err.toStdString();
        office = reported("ZW24 Office").value("key", "");
        monitor = reported("VT2720 Pro").value("key", "");
        const Finished dim =
            client({QStringLiteral("set"), QStringLiteral("name=ZW24 Office"), QStringLiteral("brightness=40%")});
        ASSERT_EQ(dim.exitCode, 0) << dim.err.toStdString();
        // Well within the half second the saves wait for.
        EXPECT_EQ(app.stop(SIGTERM), 0);
    }
    const auto profiles = storedProfiles(home);
    ASSERT_TRUE(profiles.contains(office)) << office;
    EXPECT_EQ(profiles.at(office).value("brightness", -1.0), 0.4);
    ASSERT_TRUE(profiles.contains(monitor)) << monitor;
    const auto codes = profiles.at(monitor).value("ddcValues", nlohmann::json::array());
    bool contrastSaved = false;
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2) contrastSaved = contrastSaved || (codes[i] == 0x12 && codes[i + 1] == 25);
    EXPECT_TRUE(contrastSaved) << codes.dump();

    Instance again(home);
    ASSERT_TRUE(again.start()) << again.log().toStdString();
    EXPECT_EQ(reported("ZW24 Office")["brightness"], 0.4);
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

} // namespace
} // namespace vistrel::e2e

namespace vistrel::e2e {
namespace {

// Whether `text` is plain text to a terminal: no control character but its closing line
// feed, and nothing that turns the writing direction.
bool terminalSafe(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' && i == text.size() - 1) continue;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

// A monitor's name holding a terminal's escape sequences (a window title and a clear
// screen, 13 bytes as an EDID name holds them) or a right-to-left override, plugged through
// the sim: the client's plain messages name it as text only, as `get` does.
TEST_F(RouterEndToEnd, AMonitorsNameReachesTheTerminalAsTextOnly) {
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const auto keys = [&] {
        std::vector<std::string> out;
        const Finished get = client({QStringLiteral("get")});
        const auto report = nlohmann::json::parse(get.out.toStdString(), nullptr, false);
        if (report.is_object())
            for (const auto& d : report["displays"]) out.push_back(d.value("key", ""));
        return out;
    };
    struct Case {
        int id;
        const char* connector;
        std::string name;
    };
    for (const Case& c : {Case{9, "HDMI-7", "\x1B]2;pwn\x07\x1B[2J"}, Case{10, "HDMI-8", "\xE2\x80\xAE" "gnp.exe"}}) {
        SCOPED_TRACE(c.connector);
        const auto before = keys();
        nlohmann::json display = {{"id", c.id},
                                  {"connector", c.connector},
                                  {"name", c.name},
                                  {"canRotate", false},
                                  {"modes", {{{"number", 1}, {"width", 800}, {"height", 600}, {"refreshRate", 60}}}}};
        const auto plugged = app.simControl({{"command", "plug"}, {"display", display}});
        ASSERT_TRUE(plugged && (*plugged)["ok"] == true) << (plugged ? plugged->dump() : "no answer");
        std::string key;
        ASSERT_TRUE(eventually([&] {
            for (const auto& k : keys())
                if (std::find(before.begin(), before.end(), k) == before.end()) key = k;
            return !key.empty();
        })) << app.log().toStdString();
        const QString target = QStringLiteral("key=") + QString::fromStdString(key);
        struct Refusal {
            QStringList words;
            QString ending;
        };
        for (const Refusal& r : {Refusal{{"perform", target, "volumeup"}, " has no DDC connection\n"},
                                 Refusal{{"set", target, "rotation=90"}, " can't be rotated\n"},
                                 Refusal{{"set", target, "resolution=1x1"}, " has no 1x1 mode\n"}}) {
            const Finished refused = client(r.words);
            EXPECT_EQ(refused.exitCode, 1) << r.words.join(' ').toStdString();
            EXPECT_TRUE(refused.err.endsWith(r.ending)) << refused.err.toStdString();
            EXPECT_TRUE(terminalSafe(refused.err)) << refused.err.toStdString();
        }
        // The log carries the name as text too.
        const QString log = app.log();
        for (const char16_t c : {u'\x1B', u'\x07', u'\u202E'}) EXPECT_FALSE(log.contains(QChar(c))) << int(c);
    }
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace
} // namespace vistrel::e2e
