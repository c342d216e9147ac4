/*
 * Checks the record of picture adjustments: when it counts as neutral, what a reset leaves, and
 * what its JSON form accepts. Two notions of neutral are kept apart: isNeutral() looks at all ten
 * fields, while pictureIsNeutral() ignores brightness and boost, the same two that
 * withoutPictureChanges() preserves. The last test covers the text names of the brightness enums.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/records/picture_adjustment.hpp"

using namespace vistrel;

namespace {

// Takes all ten fields so that an expected value leaves nothing to a default. Eight of the
// arguments are plain doubles, so swapped ones still compile: keep to the order of the signature.
PictureAdjustment make(double brightness, double contrast, double gamma, double red, double green, double blue,
                       double temperature, bool invert, std::int64_t quantization, double boost) {
    PictureAdjustment p;
    p.brightness = brightness;
    p.contrast = contrast;
    p.gamma = gamma;
    p.redGain = red;
    p.greenGain = green;
    p.blueGain = blue;
    p.temperature = temperature;
    p.invert = invert;
    p.quantization = quantization;
    p.boost = boost;
    return p;
}

} // namespace

TEST(PictureAdjustment, NeutralOnlyWhenEveryFieldIsExactlyNeutral) {
    EXPECT_TRUE(PictureAdjustment::neutral().isNeutral());
    // Spells out the neutral values: contrast and quantization rest at 0, temperature at 6500 and
    // the other numbers at 1.
    EXPECT_EQ(PictureAdjustment::neutral(), make(1, 0, 1, 1, 1, 1, 6500, false, 0, 1));

    // Each single change breaks neutrality, the tiniest ones included.
    const std::function<void(PictureAdjustment&)> changes[] = {
        [](PictureAdjustment& p) { p.brightness = 0.999; }, [](PictureAdjustment& p) { p.contrast = 0.01; },
        [](PictureAdjustment& p) { p.gamma = 1.1; },        [](PictureAdjustment& p) { p.redGain = 0.9; },
        [](PictureAdjustment& p) { p.greenGain = 0.9; },    [](PictureAdjustment& p) { p.blueGain = 0.9; },
        [](PictureAdjustment& p) { p.temperature = 6501; }, [](PictureAdjustment& p) { p.invert = true; },
        [](PictureAdjustment& p) { p.quantization = 1; },   [](PictureAdjustment& p) { p.boost = 1.0001; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh neutral record for each change, so that one deviation cannot hide behind an
        // earlier one.
        PictureAdjustment p = PictureAdjustment::neutral();
        changes[i](p);
        EXPECT_FALSE(p.isNeutral()) << "change " << i;
    }

    PictureAdjustment nan = PictureAdjustment::neutral();
    nan.temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nan.isNeutral());
    // Not a number differs from itself, so a record holding one is unequal even to its own copy.
    // Code that compares records to detect a change would see one each time.
    EXPECT_NE(nan, nan);
}

TEST(PictureAdjustment, ResetKeepsBrightnessAndBoostOnly) {
    auto p = make(0.4, 0.2, 1.8, 0.9, 1, 1.1, 3400, true, 8, 1.5);
    EXPECT_EQ(p.withoutPictureChanges(), make(0.4, 0, 1, 1, 1, 1, 6500, false, 0, 1.5));
    // Resetting a neutral record changes nothing.
    EXPECT_EQ(PictureAdjustment::neutral().withoutPictureChanges(), PictureAdjustment::neutral());
}

// Brightness and boost are the dimming's, whatever they hold (not a number included); every
// other field counts.
TEST(PictureAdjustment, PictureNeutralApartFromBrightnessAndBoost) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(PictureAdjustment::neutral().pictureIsNeutral());
    EXPECT_TRUE(make(0.3, 0, 1, 1, 1, 1, 6500, false, 0, 2).pictureIsNeutral());
    // Even not a number is ignored in these two fields, so the check must skip them altogether and
    // not compare them loosely.
    EXPECT_TRUE(make(nan, 0, 1, 1, 1, 1, 6500, false, 0, nan).pictureIsNeutral());
    EXPECT_FALSE(make(0.3, 0, 1, 1, 1, 1, 6500, true, 0, 2).pictureIsNeutral());
    // Brightness and boost are neutral here, so the refusal comes from the temperature alone, one
    // below 6500.
    EXPECT_FALSE(make(1, 0, 1, 1, 1, 1, 6499, false, 0, 1).pictureIsNeutral());
    EXPECT_FALSE(make(1, 0, 1, 1, 1, 1, 6500, false, 2, 1).pictureIsNeutral());
    EXPECT_FALSE(make(1, nan, 1, 1, 1, 1, 6500, false, 0, 1).pictureIsNeutral());
    auto p = make(0.4, 0.2, 1.8, 0.9, 1, 1.1, 3400, true, 8, 1.5);
    EXPECT_FALSE(p.pictureIsNeutral());
    EXPECT_TRUE(p.withoutPictureChanges().pictureIsNeutral()) << "a reset leaves nothing to reset";
}

TEST(PictureAdjustment, JsonNeedsAllTenMembers) {
    auto p = make(0.4, 0.2, 1.8, 0.9, 1, 1.1, 3400, true, 8, 1.5);
    auto text = json::dump(p.toJson());
    // dump() can fail, so its result is checked before it is dereferenced.
    ASSERT_TRUE(text);
    auto back = PictureAdjustment::fromJson(*json::parse(*text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);

    // Integers and whole floats read alike; unknown members are ignored.
    auto loose = json::parse(R"({"brightness":1,"contrast":0.0,"gamma":1,"redGain":1,"greenGain":1,"blueGain":1,
        "temperature":6500,"invert":false,"quantization":4.0,"boost":1,"future":"x"})");
    auto read = PictureAdjustment::fromJson(*loose);
    ASSERT_TRUE(read);
    // 4.0 has no fraction and reads as 4; 2.5 further down is refused, not rounded.
    EXPECT_EQ(read->quantization, 4);

    // Missing or mistyped members make the whole object unreadable.
    for (const char* member : {"brightness", "invert", "quantization", "boost"}) {
        // Samples the floating-point, boolean and integer members; boost is the last of the ten,
        // so an older document without it would be unreadable too.
        auto doc = p.toJson();
        doc.erase(member);
        EXPECT_FALSE(PictureAdjustment::fromJson(doc)) << "without " << member;
    }
    auto doc = p.toJson();
    // A number does not stand in for a boolean, not even 0 or 1.
    doc["invert"] = 1;
    EXPECT_FALSE(PictureAdjustment::fromJson(doc));
    doc = p.toJson();
    doc["quantization"] = 2.5;
    EXPECT_FALSE(PictureAdjustment::fromJson(doc));
    doc = p.toJson();
    doc["gamma"] = "1";
    EXPECT_FALSE(PictureAdjustment::fromJson(doc));
    // Something other than an object must give an empty result, not an exception from looking up
    // members.
    EXPECT_FALSE(PictureAdjustment::fromJson(json::Json::array()));
}

// JSON has no notation for infinity or not a number. The refusal shows in the result of
// json::dump(), so a caller has to check that before storing anything.
TEST(PictureAdjustment, NonFiniteFieldsAreNeverWritten) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        PictureAdjustment p;
        p.gamma = bad;
        EXPECT_FALSE(json::dump(p.toJson()));
    }
}

TEST(BrightnessChoices, RawValuesAreExactCaseNames) {
    EXPECT_EQ(brightnessMethodFromRaw("ddc"), BrightnessMethod::ddc);
    EXPECT_EQ(brightnessMethodFromRaw("DDC"), std::nullopt);
    EXPECT_EQ(brightnessSyncSourceFromRaw("ambientLight"), BrightnessSyncSource::ambientLight);
    EXPECT_EQ(brightnessSyncSourceFromRaw(""), std::nullopt);
    // Walks the whole name table both ways, so a new entry is covered without touching this test,
    // and two entries with the same name would fail.
    for (const auto& [method, name] : kBrightnessMethodNames) {
        EXPECT_EQ(rawValue(method), name);
        EXPECT_EQ(brightnessMethodFromRaw(name), method);
    }
    for (const auto& [source, name] : kBrightnessSyncSourceNames) EXPECT_EQ(brightnessSyncSourceFromRaw(name), source);
    // The ends of both tables are fixed, which catches a reordering that the loops above would let
    // through.
    EXPECT_EQ(kBrightnessMethodNames.front().second, "automatic");
    EXPECT_EQ(kBrightnessSyncSourceNames.back().second, "ambientLight");
}
