#include <gtest/gtest.h>

#include "core/model/resolution_watch.hpp"

using namespace vistrel;
using namespace std::chrono_literals;
using Sizes = std::map<std::string, Size>;

namespace {

const ResolutionWatch::TimePoint t0{};
const Size small{1440, 900};
const Size large{1680, 1050};

// A watch whose baseline holds displays a and b at the small size.
ResolutionWatch baseline() {
    ResolutionWatch w;
    EXPECT_EQ(w.source({{"a", small}, {"b", small}}, t0), std::nullopt);
    EXPECT_EQ(w.known().size(), 2u);
    return w;
}

} // namespace

TEST(ResolutionWatch, UnannouncedChangeIsReported) {
    auto w = baseline();
    EXPECT_EQ(w.source({{"a", large}, {"b", small}}, t0 + 1s), "a");
    EXPECT_EQ(w.known().at("a"), large);
    // Nothing changed since: nothing reported.
    EXPECT_EQ(w.source({{"a", large}, {"b", small}}, t0 + 2s), std::nullopt);
}

TEST(ResolutionWatch, AnnouncedChangeIsUsedUpOnce) {
    auto w = baseline();
    w.expect(large, "a", t0 + 1s);
    EXPECT_EQ(w.source({{"a", large}, {"b", small}}, t0 + 4s), std::nullopt);
    EXPECT_TRUE(w.expected().empty());
    EXPECT_EQ(w.source({{"a", small}, {"b", small}}, t0 + 5s), "a");
}

TEST(ResolutionWatch, ExpectationsExpireAfterTenSeconds) {
    struct Case { std::chrono::milliseconds age; bool reported; };
    const Case cases[] = {{9999ms, false}, {10000ms, true}, {15000ms, true}, {-5000ms, false}};
    for (const auto& c : cases) {
        auto w = baseline();
        auto now = t0 + 60s;
        w.expect(large, "a", now - c.age);
        auto got = w.source({{"a", large}, {"b", small}}, now);
        EXPECT_EQ(got.has_value(), c.reported) << c.age.count();
    }
}

TEST(ResolutionWatch, ExpectationForAnotherSizeStaysUntilItExpires) {
    auto w = baseline();
    w.expect(Size{1920, 1200}, "a", t0);
    EXPECT_EQ(w.source({{"a", large}, {"b", small}}, t0 + 1s), "a");
    EXPECT_EQ(w.expected().count("a"), 1u);
    // An expectation for a display whose size does not change stays too.
    w.expect(large, "b", t0 + 1s);
    EXPECT_EQ(w.source({{"a", large}, {"b", small}}, t0 + 2s), std::nullopt);
    EXPECT_EQ(w.expected().size(), 2u);
    EXPECT_EQ(w.source({{"a", large}, {"b", small}}, t0 + 11s), std::nullopt);
    EXPECT_TRUE(w.expected().empty());
    // A later expectation replaces an earlier one for the same key.
    w.expect(Size{1, 1}, "a", t0 + 12s);
    w.expect(small, "a", t0 + 12s);
    EXPECT_EQ(w.source({{"a", small}, {"b", small}}, t0 + 13s), std::nullopt);
}

TEST(ResolutionWatch, SeveralChangesOrArrivalsReportNothing) {
    auto w = baseline();
    EXPECT_EQ(w.source({{"a", large}, {"b", large}}, t0 + 1s), std::nullopt);
    EXPECT_EQ(w.known().at("b"), large);

    // One announced, one not: the unannounced one is reported.
    w.expect(small, "a", t0 + 2s);
    EXPECT_EQ(w.source({{"a", small}, {"b", small}}, t0 + 3s), "b");

    // Displays that appear or disappear are never reported.
    EXPECT_EQ(w.source({{"a", small}, {"c", large}}, t0 + 4s), std::nullopt);
    EXPECT_EQ(w.source({{"a", small}, {"b", large}, {"c", large}}, t0 + 5s), std::nullopt);
    EXPECT_EQ(w.known().size(), 3u);
}
