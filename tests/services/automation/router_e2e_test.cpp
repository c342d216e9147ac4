// The router's brightness and monitor names through the command-line client, on the real
// executable and the simulated machine: what reaches the monitor's bus and what `get`
// reports back.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>


#include <csignal>

#include "tests/e2e/harness.hpp"
#include "tests/services/automation/support.hpp"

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

template <typename F>
bool eventually(F done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QThread::msleep(50);
    }
    return true;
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

    // Volume 30 of 100 steps up to 5/16 of the maximum: 31.
    ASSERT_TRUE(app.simControl({{"command", "ddcClearTransfers"}}));
    Finished up;
    ASSERT_TRUE(eventually([&] {
        up = run({QStringLiteral("perform"), QStringLiteral("name=VT2720 Pro"), QStringLiteral("volumeup")});
        if (up.exitCode != 0) return false;
        auto monitor = app.simControl({{"command", "ddcMonitor"}, {"connector", "DP-1"}});
        if (!monitor) return false;
        for (const auto& t : (*monitor)["transfers"])
            if (t.value("note", "") == "set 0x62=31") return true;
        return false;
    })) << up.err.toStdString();

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace
} // namespace vistrel::e2e
