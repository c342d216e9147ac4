// The sysfs backlight over a folder laid out like /sys/class/backlight.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>

#include <filesystem>
#include <fstream>

#include "core/common/log.hpp"
#include "os/x11/sysfs_backlight.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using vistrel::os::x11::SysfsBacklight;

namespace {

// Runs SysfsBacklight against small text files in a fresh temporary folder, so no real panel is
// read or changed. Each test lays out devices with device(), builds the backlight over that root
// and compares what it reports with what the files hold. Display 7 counts as built-in through the
// displays callback. The later tests pass a writer callback or a change watch to steer where a
// write goes and how a change is noticed. Code that waits for a change has to run the Qt event
// loop itself.
class BacklightTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::coreApplication("test_os_x11");
        // mkdtemp replaces the X's in place, so this must be a writable array and root can take
        // the name only after the call.
        char pattern[] = "/tmp/vistrel-backlight-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The level is value divided by max, so 250 of 1000 reads as 0.25. With writableNode false the
    // brightness file is left out, which sends writes to the session manager callback instead.
    void device(const std::string& name, const std::string& type, int max, int value, bool writableNode = true) {
        const std::string dir = root + "/" + name;
        std::filesystem::create_directories(dir);
        write(dir + "/type", type);
        write(dir + "/max_brightness", std::to_string(max));
        write(dir + "/actual_brightness", std::to_string(value));
        if (writableNode) write(dir + "/brightness", std::to_string(value));
    }
    // Truncating drops the old value, so a shorter number leaves no digits behind. The stream
    // closes on return, and the text is then in the file for the next reader.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::trunc);
        out << text << "\n";
    }
    // Takes the first word without its newline. A file that cannot be opened gives an empty
    // string, which matches no expected number.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::string word;
        in >> word;
        return word;
    }

    std::string root;
    std::vector<DisplayId> builtIn{7};
    SysfsBacklight::BuiltInDisplays displays = [this] { return builtIn; };
};

TEST_F(BacklightTest, PrefersFirmwareOverPlatformOverRaw) {
    device("acpi_video0", "firmware", 100, 50);
    device("intel_backlight", "raw", 1000, 10);
    // The three levels differ (0.5, 0.01 and 0.1), so the reading below also shows which device
    // was used, not just which name was reported.
    device("vendor", "platform", 10, 1);
    SysfsBacklight backlight(displays, root, nullptr);
    EXPECT_EQ(backlight.device(), "acpi_video0");
    EXPECT_DOUBLE_EQ(*backlight.brightness(7), 0.5);
}

TEST_F(BacklightTest, ReadsAndWritesTheBuiltInPanelOnly) {
    device("intel_backlight", "raw", 1000, 250);
    SysfsBacklight backlight(displays, root, nullptr);
    EXPECT_TRUE(backlight.canChange(7));
    EXPECT_FALSE(backlight.canChange(8)); // not the built-in panel
    // Another display gets an empty optional here, not a level of zero.
    EXPECT_FALSE(backlight.brightness(8));
    EXPECT_FALSE(backlight.setBrightness(8, 0.5));
    EXPECT_DOUBLE_EQ(*backlight.brightness(7), 0.25);

    ASSERT_TRUE(backlight.setBrightness(7, 0.6));
    // 0.6 of 1000 is 600. The check looks at brightness because these are plain files: nothing
    // copies the new value into actual_brightness as the kernel would.
    EXPECT_EQ(read(root + "/intel_backlight/brightness"), "600");
    ASSERT_TRUE(backlight.setBrightness(7, 7.0)); // clamped
    EXPECT_EQ(read(root + "/intel_backlight/brightness"), "1000");
    // NaN compares false with both ends of a range, so clamping alone cannot catch it; it has to
    // be refused.
    EXPECT_FALSE(backlight.setBrightness(7, std::nan("")));
    EXPECT_FALSE(backlight.builtInNits());
}

TEST_F(BacklightTest, NoDeviceMeansUnavailable) {
    SysfsBacklight backlight(displays, root + "/missing", nullptr);
    EXPECT_FALSE(backlight.device());
    EXPECT_FALSE(backlight.canChange(7));
    EXPECT_FALSE(backlight.brightness(7));
    EXPECT_FALSE(backlight.setBrightness(7, 0.5));
    // A maximum of 0 would make the level a division by zero, so the folder must not be picked
    // although all its files exist.
    device("broken", "raw", 0, 0); // max 0 is no device
    SysfsBacklight other(displays, root, nullptr);
    EXPECT_FALSE(other.device());
}

TEST_F(BacklightTest, WithoutAWritableNodeTheSessionManagerWrites) {
    device("intel_backlight", "raw", 400, 100, /*writableNode=*/false);
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    bool accept = true;
    // The callback gets the device name and the raw device value, not the fraction: 0.5 of 400
    // arrives as 200.
    SysfsBacklight backlight(displays, root, [&](const std::string& d, std::uint32_t v) {
        calls.push_back({d, v});
        return accept;
    });
    EXPECT_TRUE(backlight.setBrightness(7, 0.5));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "intel_backlight");
    EXPECT_EQ(calls[0].second, 200u);
    EXPECT_FALSE(std::filesystem::exists(root + "/intel_backlight/brightness")); // never created
    // The callback holds accept by reference, so the same backlight now meets a refusal.
    accept = false;
    EXPECT_FALSE(backlight.setBrightness(7, 0.5)); // a refusal is reported as such
}

TEST_F(BacklightTest, ChangesArePolledOnlyWhileSomeoneListens) {
    device("intel_backlight", "raw", 100, 40);
    SysfsBacklight backlight(displays, root, nullptr, nullptr); // no udev here
    std::vector<std::pair<DisplayId, double>> seen;
    // The subscription has to be kept: the observation lasts until it is reset.
    auto subscription = backlight.observe([&](DisplayId id, double level) { seen.push_back({id, level}); });
    ASSERT_TRUE(subscription);

    // Another program changes the level.
    write(root + "/intel_backlight/actual_brightness", "70");
    // The 30 seconds are only an upper limit for a slow machine; the loop ends at the first
    // report. The poll can only fire while events are processed.
    QElapsedTimer timer;
    timer.start();
    while (seen.empty() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One entry means that the starting level of 40 was not reported, only the change to 70.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 7u);
    EXPECT_DOUBLE_EQ(seen[0].second, 0.7);

    subscription.reset();
    write(root + "/intel_backlight/actual_brightness", "10");
    // That nothing arrives can only be shown by letting time pass, so this loop runs its full 1.2
    // seconds.
    timer.restart();
    while (timer.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(BacklightTest, DeviceEventsAreFollowedWithoutWakingUp) {
    device("intel_backlight", "raw", 100, 40);
    std::function<void()> notify;
    int watches = 0;
    // Keeps the callback so that the test can play the part of udev, and counts how often a watch
    // is asked for. The returned object stands for the running watch.
    SysfsBacklight::ChangeWatch fakeUdev = [&](std::function<void()> changed) {
        ++watches;
        notify = std::move(changed);
        return std::make_unique<QObject>();
    };
    SysfsBacklight backlight(displays, root, nullptr, fakeUdev);
    std::vector<double> seen;
    auto subscription = backlight.observe([&](DisplayId, double level) { seen.push_back(level); });
    // A second observer shares the first one's watch, so the count stays at 1.
    auto second = backlight.observe([](DisplayId, double) {});
    EXPECT_EQ(watches, 1);
    EXPECT_FALSE(backlight.isPolling());

    write(root + "/intel_backlight/actual_brightness", "70");
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty()) << "nothing reads the device until udev tells of a change";
    ASSERT_TRUE(notify);
    notify(); // the change event
    // No events are processed after notify(), so the device must be read and the observers told
    // within that call.
    EXPECT_EQ(seen, std::vector<double>{0.7});
}

TEST_F(BacklightTest, WithoutUdevOnlyAnExistingDeviceIsPolled) {
    // The dummy X server, a desktop: no backlight at all, and nothing wakes for it.
    SysfsBacklight none(displays, root, nullptr, nullptr);
    // The folder exists but holds no device yet.
    auto subscription = none.observe([](DisplayId, double) {});
    EXPECT_FALSE(none.isPolling());

    device("intel_backlight", "raw", 100, 40);
    SysfsBacklight laptop(displays, root, nullptr, nullptr);
    // Taken just before observing, so that messages from the first backlight are not counted.
    const auto before = log::Store::shared().lastSequence();
    auto listening = laptop.observe([](DisplayId, double) {});
    EXPECT_TRUE(laptop.isPolling());
    const auto said = log::Store::shared().since(before);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].message.starts_with("backlight: no udev answers here; polling")) << said[0].message;
}

} // namespace
