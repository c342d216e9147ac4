// The DDC section of monitor 2 (the sim's DDC monitor) over the real controller and service.
// With VISTREL_SCREENSHOT=<file.png> set, the whole section is also saved there
// (docs/ddc-section.png).

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "services/settings/settings_view_model.hpp"
#include "tests/services/ddc/ddc_fixture.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/ddc/ddc_section.hpp"

using namespace vistrel;
using namespace vistrel::testing_ddc;

namespace {

// Works the DDC section with mouse and keyboard and follows each change to where it should arrive:
// the controller's cached value, the display's profile, the service's timing, or the simulated
// monitor's bus. Cached values can be read right after the click, whereas bus traffic is checked
// after executor->runUntilIdle() has worked off the queue. The section redraws during spin(), so
// widgets are looked up again by object name after a change that can rebuild rows. A test normally
// begins with show(), which boots the rig and creates the section.
struct Widgets : ::testing::Environment {
    void SetUp() override { test::widgetApplication("test_ui_ddc"); }
};
// Registered during static initialisation so that the Qt application exists before the first test.
// GoogleTest takes ownership of the object.
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

// Adds the section, its settings and lookup helpers to the shared DDC fixture. The section is
// built on the fixture's manager, controller and service, so it must not outlive them.
class DDCSectionTest : public DDCTest {
protected:
    void TearDown() override {
        // The section goes first, because the base class may take down the objects the section was
        // built on.
        section.reset();
        DDCTest::TearDown();
    }

    // Boots the rig, starts the controller and shows the section of display `id`.
    void show(std::uint32_t id = 2, bool start = true) {
        boot();
        // Without the start the monitor has not been found yet, which is the state the "Try Again"
        // test needs.
        if (start) {
            controller->start();
            settle();
        }
        section = std::make_unique<DDCSection>(display(id), false, *manager, *controller, service.get(), settings);
        section->resize(640, 1400);
        section->show();
        spin();
    }

    static void spin() { test::spin(); }

    // Takes one object name per step. Each step searches the whole subtree, so levels in between
    // can be left out, and "input:17/name" finds the label of that row rather than the one of
    // another input. A missing step or a widget of another type gives null.
    template <typename T = QWidget>
    T* find(const char* path) const {
        // "group/child/…" by object names.
        QObject* at = section.get();
        for (const auto& name : QString::fromLatin1(path).split(QLatin1Char('/'))) {
            at = at ? at->findChild<QObject*>(name) : nullptr;
        }
        return qobject_cast<T*>(at);
    }

    // A switch flipped from the keyboard, as a user tabbing through the section would.
    static void toggle(QCheckBox* box) {
        // A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Space);
    }

    // Spins as well, so a caller can check the groups straight afterwards. Widget pointers fetched
    // earlier should be looked up again.
    void setAdvanced(bool on) {
        settings.edit([on](AppSettings& s) { s.displaysAdvanced = on; });
        spin();
    }

    // Dialogs are windows of their own and are searched among the top-level widgets. The
    // visibility check passes over a closed dialog that has the same name and is not deleted yet,
    // which matters when a test opens one twice.
    template <typename T>
    T* dialog(const char* name) const {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible()) return qobject_cast<T*>(w);
        return nullptr;
    }

    // Declared before the section and therefore destroyed after it. The database is in memory, so
    // each test starts without settings left by another.
    SettingsViewModel settings{AppDatabase::inMemory()};
    std::unique_ptr<DDCSection> section;
};

} // namespace

// The group lists are compared in order. The own controls come between power and timing, not at
// the end.
TEST_F(DDCSectionTest, SectionsShowByConnectionSwitchAndAdvancedSetting) {
    const QStringList first{"ddcMonitorControls"};
    const QStringList usual{"ddcMonitorControls", "ddcPictureAndSound", "ddcInput", "ddcPower", "ddcTiming"};
    const QStringList advanced{"ddcMonitorControls", "ddcPictureAndSound", "ddcInput",
                               "ddcPower",           "ddcCustomControls", "ddcTiming"};

    // Not found yet: the first section only, with its notice.
    show(2, false);
    EXPECT_EQ(section->shownGroups(), first);
    ASSERT_NE(find("notFound"), nullptr);
    // "Try Again" finds the monitor: the notice goes, the other sections come by themselves.
    QTest::mouseClick(find<QPushButton>("tryAgain"), Qt::LeftButton);
    spin();
    EXPECT_EQ(section->shownGroups(), usual);
    EXPECT_EQ(find("notFound"), nullptr);

    setAdvanced(true);
    EXPECT_EQ(section->shownGroups(), advanced);

    // DDC/CI switched off for this monitor: the first section only; the service drops writes.
    toggle(find<QCheckBox>("useDDC"));
    spin();
    // The advanced setting is still on here: switching DDC off for the monitor outranks it.
    EXPECT_EQ(section->shownGroups(), first);
    EXPECT_FALSE(manager->profile(display(2)).ddc.enabled);
    // The switch was written to the profile; this shows that the service received it as well.
    EXPECT_FALSE(service->timing(2)->enabled);
    EXPECT_EQ(find("notFound"), nullptr) << "found, only switched off";

    // A monitor without DDC stays on its notice.
    section = std::make_unique<DDCSection>(display(3), false, *manager, *controller, service.get(), settings);
    // Checked without spin(): a new section has its groups as soon as it is constructed.
    EXPECT_EQ(section->shownGroups(), first);
    EXPECT_NE(find("notFound"), nullptr);
}

TEST_F(DDCSectionTest, PictureSlidersAndMuteFollowTheController) {
    show();
    auto* contrast = find<QSlider>("slider:0x12");
    auto* red = find<QSlider>("slider:0x16");
    auto* mute = find<QCheckBox>("mute");
    ASSERT_TRUE(contrast && red && mute);
    EXPECT_EQ(contrast->value(), 75);
    EXPECT_EQ(red->value(), red->maximum() / 2) << "nothing known: the middle";
    EXPECT_FALSE(mute->isChecked()) << "the monitor says 2 (not muted)";

    // Moving a slider sets its fraction; the bus gets the value.
    contrast->setValue(40);
    // Runs the queued write, so that the monitor itself can be asked for the value below.
    executor->runUntilIdle();
    EXPECT_EQ(controller->value(VCPCode::contrast, display(2)), 40);
    EXPECT_EQ(monitor()->value(0x12)->current, 40);

    // Mute reads on only for exactly 1; switching writes 1 and 2.
    struct Case {
        std::uint16_t cached;
        bool on;
    };
    // The values 0 and 3 guard against reading mute as "not zero" or as "not 2". The value is put
    // into the controller directly, so the box has to follow a change it did not make.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{0, false}, Case{3, false}}) {
        controller->set(c.cached, VCPCode::mute, display(2));
        spin();
        EXPECT_EQ(mute->isChecked(), c.on) << "cached " << c.cached;
    }
    // The loop ended with 3 cached, so the box is off. The first toggle therefore switches mute on
    // and writes 1, the second writes 2.
    toggle(mute);
    EXPECT_EQ(controller->value(VCPCode::mute, display(2)), 1);
    toggle(mute);
    EXPECT_EQ(controller->value(VCPCode::mute, display(2)), 2);
    executor->runUntilIdle();
    EXPECT_EQ(monitor()->value(0x8D)->current, 2);
}

TEST_F(DDCSectionTest, InputRenameTrimsAndRemovesAndSwitchUsesTheChosenCode) {
    show();
    // Looks the label up on each call, since a rename can rebuild the row.
    auto rowName = [&] { return find<QLabel>("input:17/name")->text(); };
    EXPECT_EQ(rowName(), "HDMI 1");

    // Opens the dialog, types a name and presses the button with the given object name. Returns
    // what the field held before typing, which shows whether it starts with the custom name or
    // empty.
    auto rename = [&](const QString& typed, const char* button) {
        QTest::mouseClick(find<QPushButton>("input:17/rename"), Qt::LeftButton);
        auto* d = dialog<QDialog>("renameInput");
        EXPECT_NE(d, nullptr);
        // ASSERT_NE returns nothing and cannot be used in a lambda that returns a string, so the
        // null case leaves by hand.
        if (!d) return QString();
        auto* field = d->findChild<QLineEdit*>("name");
        const QString before = field->text();
        field->setText(typed);
        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
        spin();
        return before;
    };
    EXPECT_EQ(rename("  Desk PC\t ", "save"), "") << "no custom name: the field starts empty";
    EXPECT_EQ(manager->profile(display(2)).inputNames, (std::map<std::uint16_t, std::string>{{17, "Desk PC"}}));
    EXPECT_EQ(rowName(), "Desk PC");
    EXPECT_EQ(rename("Console", "cancel"), "Desk PC");
    EXPECT_EQ(manager->profile(display(2)).inputNames.at(17), "Desk PC") << "Cancel stores nothing";
    // After trimming nothing is left, and the entry is removed from the map rather than stored as
    // an empty name.
    rename("   ", "save");
    EXPECT_TRUE(manager->profile(display(2)).inputNames.empty()) << "spaces only remove the name";
    EXPECT_EQ(rowName(), "HDMI 1");

    // "Switch" on HDMI 1: value 17 with the code the switch under the list picks.
    struct Case {
        bool alternate;
        VCPCode code;
    };
    for (const Case c : {Case{false, VCPCode::inputSource}, Case{true, VCPCode::lgInputSource}}) {
        auto* lg = find<QCheckBox>("lgInputCode");
        // Flips the switch only when it differs from the case, so the loop does not depend on the
        // state the previous round left.
        if (lg->isChecked() != c.alternate) toggle(lg);
        spin();
        EXPECT_EQ(manager->profile(display(2)).ddc.lgInputCode, c.alternate);
        // Both codes start at 0. Finding 17 under one and 0 under the other then proves that the
        // button wrote the chosen code and left the other alone.
        controller->set(0, VCPCode::inputSource, display(2));
        controller->set(0, VCPCode::lgInputSource, display(2));
        QTest::mouseClick(find<QPushButton>("input:17/switch"), Qt::LeftButton);
        EXPECT_EQ(controller->value(c.code, display(2)), 17) << "alternate " << c.alternate;
        EXPECT_EQ(controller->value(c.alternate ? VCPCode::inputSource : VCPCode::lgInputSource, display(2)), 0);
    }
}

TEST_F(DDCSectionTest, PowerButtonsAndTheTurnOffConfirmation) {
    show();
    QTest::mouseClick(find<QPushButton>("ddcPower/standby"), Qt::LeftButton);
    EXPECT_EQ(controller->value(VCPCode::power, display(2)), 4);
    QTest::mouseClick(find<QPushButton>("ddcPower/wake"), Qt::LeftButton);
    EXPECT_EQ(controller->value(VCPCode::power, display(2)), 1);

    // "Turn Off…" only asks; closing the question any other way sends nothing.
    QTest::mouseClick(find<QPushButton>("ddcPower/turnOff"), Qt::LeftButton);
    auto* question = dialog<QMessageBox>("confirmPowerOff");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Turn this monitor off?");
    // Still the 1 that "wake" wrote: opening the question has not sent the 5 for off.
    EXPECT_EQ(controller->value(VCPCode::power, display(2)), 1);
    QTest::keyClick(question, Qt::Key_Escape);
    spin();
    EXPECT_EQ(controller->value(VCPCode::power, display(2)), 1);

    QTest::mouseClick(find<QPushButton>("ddcPower/turnOff"), Qt::LeftButton);
    // Looked up again, because the first question was closed and this is a new one.
    question = dialog<QMessageBox>("confirmPowerOff");
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->findChild<QPushButton*>("turnOff"), Qt::LeftButton);
    EXPECT_EQ(controller->value(VCPCode::power, display(2)), 5);
    executor->runUntilIdle();
    EXPECT_EQ(monitor()->value(0xD6)->current, 5);
}

TEST_F(DDCSectionTest, OwnControlsAreParsedAddedWrittenAndRemoved) {
    show();
    setAdvanced(true);
    auto* name = find<QLineEdit>("addRow/newName");
    auto* code = find<QLineEdit>("addRow/newCode");
    auto* most = find<QLineEdit>("addRow/newMaximum");
    auto* add = find<QPushButton>("addRow/add");
    ASSERT_TRUE(name && code && most && add);
    EXPECT_EQ(code->placeholderText(), "0x72");
    EXPECT_EQ(most->placeholderText(), "100");

    struct Ready {
        const char* name;
        const char* code;
        bool enabled;
    };
    // Spaces around a code and a capital X are accepted, and "16" is read as decimal, the same
    // code as 0x10. Both 256 and 0x100 are one more than a byte holds. A name of spaces counts as
    // empty, and "0x" has no digits.
    for (const Ready r : {Ready{"Fan", "0x72", true}, Ready{"Fan", " 0X10 ", true}, Ready{"Fan", "16", true},
                          Ready{"Fan", "256", false}, Ready{"Fan", "0x100", false}, Ready{"Fan", "", false},
                          Ready{"   ", "0x72", false}, Ready{"Fan", "0x", false}}) {
        name->setText(QString::fromLatin1(r.name));
        code->setText(QString::fromLatin1(r.code));
        // No spin() needed: the button follows the text fields at once.
        EXPECT_EQ(add->isEnabled(), r.enabled) << "'" << r.name << "' '" << r.code << "'";
    }

    struct Added {
        const char* name;
        const char* code;
        const char* most;
        std::string storedName;
        std::uint8_t storedCode;
        std::uint16_t storedMaximum;
        QString label;
    };
    // An empty maximum becomes 100, and so does 70000, which is above the 65535 that 16 bits hold.
    // A typed 0 is a real value and stays 0. Decimal "10" and "0x0a" are one code, shown in the
    // label as 0xA without a leading zero.
    const Added cases[] = {
        {"  Sharpness ", "0x72", "", "Sharpness", 0x72, 100, "Sharpness (0x72)"},
        {"Input", "16", "+50", "Input", 0x10, 50, "Input (0x10)"},
        {"Ten", "10", "70000", "Ten", 10, 100, "Ten (0xA)"},
        {"Zero", "0x0a", "0", "Zero", 10, 0, "Zero (0xA)"},
    };
    for (const auto& c : cases) {
        // The fields are fetched anew in each round, as adding a control can rebuild the add row.
        find<QLineEdit>("addRow/newName")->setText(QString::fromLatin1(c.name));
        find<QLineEdit>("addRow/newCode")->setText(QString::fromLatin1(c.code));
        find<QLineEdit>("addRow/newMaximum")->setText(QString::fromLatin1(c.most));
        QTest::mouseClick(find<QPushButton>("addRow/add"), Qt::LeftButton);
        spin();
        const CustomDDCControl stored = manager->profile(display(2)).customControls.back();
        EXPECT_EQ(stored.name, c.storedName);
        EXPECT_EQ(stored.code, c.storedCode);
        EXPECT_EQ(stored.maximum, c.storedMaximum) << c.most;
        EXPECT_EQ(stored.value, 0);
        EXPECT_TRUE(find<QLineEdit>("addRow/newName")->text().isEmpty()) << "the add row empties";
    }
    const auto controls = manager->profile(display(2)).customControls;
    // Stops the test before controls are addressed by position. The number in names such as
    // control:2 is the position in this list, counted from 0.
    ASSERT_EQ(controls.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(find<QLabel>(QStringLiteral("label:%1").arg(i).toLatin1().constData())->text(), cases[i].label);
    EXPECT_EQ(find<QSlider>("control:3/slider")->maximum(), 1) << "maximum 0: a slider over 0 to 1";
    executor->runUntilIdle();
    EXPECT_TRUE(bus("set ").empty()) << "adding sends nothing";

    // Two controls with one code (10) keep their own values; each slider writes that code,
    // any code allowed.
    find<QSlider>("control:2/slider")->setValue(33);
    spin();
    // The queue is emptied between the two slider moves, so the 33 is sent before the 1 for the
    // same code is set.
    executor->runUntilIdle();
    find<QSlider>("control:3/slider")->setValue(1);
    spin();
    executor->runUntilIdle();
    auto after = manager->profile(display(2)).customControls;
    EXPECT_EQ(after[2].value, 33);
    EXPECT_EQ(after[3].value, 1);
    EXPECT_EQ(find<QLabel>("control:2/value")->text(), "33");
    bool sent33 = false;
    // In a DDC/CI set request byte 3 is the code and byte 5 the low byte of the value, which is
    // enough for 33. The size check keeps shorter transfers from being read past their end.
    for (const auto& t : monitor()->transfers())
        sent33 |= t.isWrite && t.bytes.size() > 5 && t.bytes[3] == 0x0A && t.bytes[5] == 33;
    EXPECT_TRUE(sent33) << "the write of code 0x0A reached the bus";

    // Removing takes that control only and sends nothing.
    monitor()->log()->clear();
    // Position 1 is "Input". The controls behind it move up and keep their order.
    QTest::mouseClick(find<QPushButton>("control:1/remove"), Qt::LeftButton);
    spin();
    after = manager->profile(display(2)).customControls;
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].name, "Sharpness");
    EXPECT_EQ(after[1].name, "Ten");
    EXPECT_EQ(after[2].name, "Zero");
    executor->runUntilIdle();
    EXPECT_TRUE(monitor()->transfers().empty());
}

TEST_F(DDCSectionTest, TimingSteppersStopAtTheirBoundsAndReachTheService) {
    show();
    struct Case {
        const char* name;
        int minimum, maximum, step;
        QString suffix;
    };
    const Case cases[] = {
        {"writeDelay", 5, 100, 5, " ms"},
        {"writeCount", 1, 4, 1, QString::fromUtf8("×")},
        {"readDelay", 10, 200, 10, " ms"},
        {"readRetries", 0, 8, 1, QString::fromUtf8("×")},
    };
    for (const auto& c : cases) {
        auto* box = find<QSpinBox>(c.name);
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->suffix(), c.suffix);
        EXPECT_EQ(box->singleStep(), c.step);
        // Set to the bound and stepped once beyond it, the stepper has to stay there and not wrap
        // round to the other end.
        box->setValue(c.maximum);
        box->stepUp();
        EXPECT_EQ(box->value(), c.maximum) << c.name;
        box->setValue(c.minimum);
        box->stepDown();
        EXPECT_EQ(box->value(), c.minimum) << c.name;
    }
    // The loop left the steppers at their minimum, so 50 and 3 are real changes, while the read
    // delay stays at 10 for the check at the end.
    find<QSpinBox>("writeDelay")->setValue(50);
    find<QSpinBox>("writeCount")->setValue(3);
    toggle(find<QCheckBox>("ignoreReadChecksum"));
    spin();
    const DDCSettings stored = manager->profile(display(2)).ddc;
    EXPECT_EQ(stored.writeDelay, 50);
    EXPECT_EQ(stored.writeCount, 3);
    EXPECT_TRUE(stored.ignoreReadChecksum);
    // The profile above is what is stored; this is what the service works with. Both have to
    // follow the steppers.
    const auto timing = service->timing(2);
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->writeDelayMs, 50);
    EXPECT_EQ(timing->writeCount, 3);
    EXPECT_EQ(timing->readDelayMs, 10) << "the bound the stepper was left at";
    EXPECT_TRUE(timing->ignoreReadChecksum);
}

// Also runs without the environment variable and then just checks that six groups are shown, own
// controls included. With it, a failure to save the picture fails the test.
TEST_F(DDCSectionTest, Screenshot) {
    show();
    setAdvanced(true);
    manager->updateProfile(display(2), [](DisplayProfile& p) {
        p.inputNames[16] = "Work Laptop";
        CustomDDCControl sharpness;
        sharpness.id = *Uuid::parse("6b0d0c5e-2a39-4b0e-9f5c-3a1f0e0b7d21");
        sharpness.name = "Sharpness";
        sharpness.code = 0x87;
        sharpness.maximum = 100;
        sharpness.value = 60;
        p.customControls.push_back(sharpness);
    });
    spin();
    // The height is taken after the first spin(), when the added rows exist; taken earlier, the
    // picture could cut them off. The second spin() lays the section out at its new size.
    section->resize(section->width(), section->sizeHint().height());
    spin();
    EXPECT_EQ(section->shownGroups().size(), 6);
    if (const char* path = std::getenv("VISTREL_SCREENSHOT")) {
        EXPECT_TRUE(section->grab().save(QString::fromLocal8Bit(path)));
    }
}
