// The Picture section over the sim machine's third display (a monitor without DDC/CI).
// With VISTREL_SCREENSHOT=<file.png> set, the section is also saved there
// (docs/picture-section.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/ui/brightness/brightness_widgets_fixture.hpp"
#include "ui/brightness/picture_section.hpp"
#include "ui/common/tones.hpp"

using namespace vistrel;

namespace {

using testing_brightness::spin;

// The fixture puts a PictureSection for display 3 on top of the manager and gamma controller that
// startDisplays() makes. A test changes the picture through the section's own widgets or through
// the controller with store(), then checks the profile with stored(), the labels, or the ramp the
// sim backend was given. boot() must come first in each test that uses the section: until then
// section, brightness and overlay are null.
struct PictureSectionTest : testing_brightness::BrightnessWidgetsTest {
    void boot(os::sim::Rig rig = os::sim::defaultRig()) {
        // Users go before what they were built from: the section refers to the controller and the
        // manager, the controller to the overlay, gamma and manager. On the first call section,
        // brightness and overlay are still null and resetting them does nothing.
        section.reset();
        brightness.reset();
        overlay.reset();
        gamma.reset();
        manager.reset();
        startDisplays(std::move(rig));
        overlay = std::make_unique<DimOverlay>(*manager);
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety);
        // The display is dereferenced unchecked, so a rig passed to boot() must have a display 3.
        section = std::make_unique<PictureSection>(*manager->display(3), *manager, *brightness, settings);
        section->resize(460, section->sizeHint().height());
        section->show();
        spin();
    }
    // Looks the profile up anew on each call, so a check after a click sees what is stored now.
    PictureAdjustment stored() const { return manager->profile(*manager->display(3)).picture; }
    // Through the controller, as every control does: stored and on the table.
    void store(const PictureAdjustment& p) {
        // An ASSERT in a helper returns from the helper only: a refused picture fails the test,
        // but the caller runs on.
        ASSERT_TRUE(brightness->setPicture(p, *manager->display(3)));
        spin();
    }

    // Members are destroyed in reverse order, so the section goes first, then the controller, then
    // the overlay the controller was built with. Keep this order when adding members.
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<PictureSection> section;
};

} // namespace

TEST(PictureSectionText, ValuesShowAsTheirRowsFormatThem) {
    struct Case {
        std::size_t row;
        double value;
        const char* text;
    };
    // Row 0 is a signed percentage, row 1 has two decimals, row 2 is rounded to the nearest
    // hundred kelvin, rows 3 to 5 are plain percentages. At the rounding edge, 6549 is 65.49
    // hundreds and gives 6500 K, while 6550 is 65.5 and gives 6600 K.
    const Case cases[] = {
        {0, 0.2, "+20%"}, {0, 0, "+0%"},     {0, -0.35, "-35%"},   {1, 1.004, "1.00"}, {1, 0.5, "0.50"},
        {2, 6543, "6500 K"}, {2, 6549, "6500 K"}, {2, 6550, "6600 K"}, {2, 2700, "2700 K"},
        {3, 1, "100%"},   {4, 0.555, "56%"}, {5, 0.3, "30%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureSection::valueText(c.row, c.value).toStdString(), c.text) << c.row << " " << c.value;
}

TEST_F(PictureSectionTest, SlidersEditOneFieldAndReachTheTable) {
    boot();
    EXPECT_FALSE(section->resetButton()->isEnabled()) << "neutral";
    section->slider(2)->setValue(0); // colour temperature at its lowest
    EXPECT_EQ(stored().temperature, 2700);
    EXPECT_EQ(stored().contrast, 0) << "the other fields stay";
    EXPECT_TRUE(section->resetButton()->isEnabled());
    EXPECT_EQ(section->valueLabel(2)->text().toStdString(), "2700 K");
    // The ramp is read through a pointer on the next line, so the test stops here if display 3 has
    // no table.
    ASSERT_TRUE(gamma->pictures().count(3));
    EXPECT_LT(backend->gamma->ramp(3)->blue.back(), 65535) << "warmer: less blue";

    section->invertSwitch()->click();
    EXPECT_TRUE(stored().invert);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it by hand.
    section->colorSteps()->setCurrentIndex(3);
    emit section->colorSteps()->activated(3);
    EXPECT_EQ(stored().quantization, 16);
}

TEST_F(PictureSectionTest, ResetKeepsDimmingAndBoostAndIsOffWhenOnlyThoseDiffer) {
    boot();
    PictureAdjustment p;
    p.brightness = 0.6;
    p.boost = 1.4;
    store(p);
    EXPECT_FALSE(section->resetButton()->isEnabled()) << "brightness and boost don't count";
    // p still carries the brightness and boost from above, so the second store adds two fields
    // that do count and changes nothing else.
    p.gamma = 1.2;
    p.quantization = 8;
    store(p);
    // click() does nothing on a disabled button, so the reset below would be blamed for a button
    // that was merely off.
    ASSERT_TRUE(section->resetButton()->isEnabled());
    section->resetButton()->click();
    // Built from the defaults plus the two kept fields and compared as a whole, so a field that
    // reset leaves behind fails the test.
    PictureAdjustment expected;
    expected.brightness = 0.6;
    expected.boost = 1.4;
    EXPECT_EQ(stored(), expected);
}

// Panic drops every table: the section shows the neutral picture now on the display, not
// the stored one, and the next change starts from neutral.
TEST_F(PictureSectionTest, AfterPanicTheSectionShowsTheNeutralTable) {
    boot();
    PictureAdjustment p;
    p.temperature = 3900;
    store(p);
    ASSERT_EQ(section->valueLabel(2)->text().toStdString(), "3900 K");
    ASSERT_TRUE(section->resetButton()->isEnabled());

    // What the panic action does to the brightness and colour tables.
    brightness->resetSoftware();
    gamma->resetAll();
    spin();
    EXPECT_EQ(section->valueLabel(2)->text().toStdString(), "6500 K");
    EXPECT_FALSE(section->resetButton()->isEnabled());

    // Had the slider edited the stored picture, 3900 would come back together with the new
    // contrast.
    section->slider(0)->setValue(section->slider(0)->maximum()); // contrast
    EXPECT_EQ(stored().temperature, 6500) << "starts from what the display shows";
    EXPECT_DOUBLE_EQ(stored().contrast, 0.6);
}

TEST_F(PictureSectionTest, OnlyExactlyNeutralValuesAreSecondary) {
    boot();
    PictureAdjustment p;
    // Both values read like neutral ones once rounded, "6500 K" and "1.00", yet are not neutral:
    // the tone must follow the value and not the text. Contrast stays at exactly 0 as the
    // counterpart.
    p.temperature = 6549;
    p.gamma = 1.004;
    store(p);
    const QColor secondary = toneColour(Tone::secondary, section->palette());
    EXPECT_EQ(section->valueLabel(2)->text().toStdString(), "6500 K");
    EXPECT_NE(section->valueLabel(2)->palette().color(QPalette::WindowText), secondary);
    EXPECT_EQ(section->valueLabel(1)->text().toStdString(), "1.00");
    EXPECT_NE(section->valueLabel(1)->palette().color(QPalette::WindowText), secondary);
    EXPECT_EQ(section->valueLabel(0)->palette().color(QPalette::WindowText), secondary);

    // The secondary tone is the one helper's, made readable on the window: with a palette
    // whose placeholder colour is too faint there (a copy of the colour of its own skipped
    // that step), the neutral values and the notes still read.
    QPalette faint = section->palette();
    // darker(115) divides the brightness by 1.15, which leaves the placeholder colour almost the
    // same as the window behind it.
    faint.setColor(QPalette::PlaceholderText, faint.color(QPalette::Window).darker(115));
    section->setPalette(faint);
    p.gamma = 1.003; // drawn again
    store(p);
    spin();
    for (const QLabel* label : {section->valueLabel(0), section->findChild<QLabel*>(QStringLiteral("overlayNote"))}) {
        ASSERT_NE(label, nullptr);
        EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), label->palette().color(QPalette::Window)),
                  kTextContrast);
    }
    EXPECT_NE(section->valueLabel(2)->palette().color(QPalette::WindowText),
              toneColour(Tone::secondary, section->palette()))
        << "a value off neutral keeps the window's text colour";
    // An empty palette drops the faint colours set above, so the screenshot shows the usual ones.
    section->setPalette(QPalette());
    if (const char* path = std::getenv("VISTREL_SCREENSHOT")) {
        p.contrast = 0.2;
        p.blueGain = 0.85;
        store(p);
        section->resize(460, section->sizeHint().height());
        spin();
        EXPECT_TRUE(section->grab().save(QString::fromLocal8Bit(path)));
    }
}

TEST_F(PictureSectionTest, AnOverlayDisplayGetsOnlyTheNote) {
    boot();
    PictureAdjustment p;
    p.contrast = 0.3;
    store(p);
    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; });
    spin();
    // isVisibleTo() asks about the widget relative to the section, so the answer doesn't depend on
    // the section itself being on screen.
    EXPECT_TRUE(section->overlayNote()->isVisibleTo(section.get()));
    EXPECT_FALSE(section->controls()->isVisibleTo(section.get()));

    // Without a compositor the table dims instead, and the section says why.
    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; });
    auto rig = os::sim::defaultRig();
    rig.compositor = false;
    // The preference is already on when the section is built again, so this checks its first state
    // and not only its reaction to a change.
    boot(rig);
    EXPECT_TRUE(section->controls()->isVisibleTo(section.get()));
    EXPECT_TRUE(section->blendingNote()->isVisibleTo(section.get()));
    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = false; });
    spin();
    EXPECT_FALSE(section->blendingNote()->isVisibleTo(section.get()));
}
