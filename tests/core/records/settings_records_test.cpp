/*
 * Checks the records that settings keep as JSON text, namely protection flags, display groups and
 * event actions, along with the ids that groups and actions carry. Decoding is all or nothing: one
 * bad member gives default protection flags, and one bad element gives an empty list. The rules
 * that use the decoded records are tested as well: when a group is active and which actions answer
 * an event. The helpers at the top build records with repeatable ids, so that equality checks
 * compare known values.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/records/display_event_action.hpp"
#include "core/records/display_group.hpp"
#include "core/records/display_protection_settings.hpp"

using namespace vistrel;

namespace {

// Fills all the bytes with n, so the same n gives the same id in each run.
Uuid uuid(std::uint8_t n) {
    Uuid::Bytes b{};
    b.fill(n);
    return Uuid::fromRandomBytes(b);
}

DisplayGroup group(std::vector<std::string> members, DisplayGroup::Activation activation, bool onlyMembers = false) {
    DisplayGroup g;
    g.id = uuid(1);
    g.name = "desk";
    g.displays = std::move(members);
    g.activation = activation;
    g.onlyMembers = onlyMembers;
    return g;
}

// The kind is fixed to shortcut; a test that needs another one sets it afterwards.
DisplayEventAction action(std::uint8_t n, DisplayEventAction::Trigger trigger, std::string display, std::string target) {
    return DisplayEventAction{uuid(n), trigger, std::move(display), DisplayEventAction::Kind::shortcut,
                              std::move(target)};
}

} // namespace

TEST(Uuid, TextRoundTripsAndRejectsMalformedText) {
    // A fixed seed keeps the id the same on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    Uuid id = Uuid::random(rng);
    EXPECT_EQ(id.text().size(), 36u);
    EXPECT_EQ(id.text()[14], '4'); // version 4
    EXPECT_EQ(Uuid::parse(id.text()), id);

    auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(upper);
    // Capitals are accepted on input, but the text form is lower case, so comparing raw strings is
    // not a substitute for comparing ids.
    EXPECT_EQ(upper->text(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

    // Covers missing hyphens, one character too few and too many, a letter outside a to f, and a
    // wrong separator. The text in braces is 36 characters long, so a length check alone would let
    // it pass.
    for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5",
                            "e621e1f8-c36c-495a-93fc-0c247a3e6e5fa", "g621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                            "e621e1f8-c36c-495a-93fc_0c247a3e6e5f", "{621e1f8-c36c-495a-93fc-0c247a3e6e5}"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(DisplayProtectionSettings, UnreadableTextGivesTheWholeDefaults) {
    const DisplayProtectionSettings defaults;
    EXPECT_FALSE(defaults.enabled);
    EXPECT_TRUE(defaults.position && defaults.resolution && defaults.rotation && defaults.mirroring);
    EXPECT_FALSE(defaults.colorProfile || defaults.hdr);

    // In the three long texts the members before "hdr" all hold the opposite of their defaults, so
    // a decoder that kept what it had read before failing would be caught.
    for (const char* text : {"", "{}", "[]", "not json",
                             R"({"enabled":true,"position":false,"resolution":false,"rotation":false,"mirroring":false,"colorProfile":true})",
                             R"({"enabled":true,"position":false,"resolution":false,"rotation":false,"mirroring":false,"colorProfile":true,"hdr":1})",
                             R"({"enabled":true,"position":false,"resolution":false,"rotation":false,"mirroring":false,"colorProfile":true,"hdr":null})"})
        EXPECT_EQ(DisplayProtectionSettings::decode(text), defaults) << text;
}

TEST(DisplayProtectionSettings, EveryCombinationRoundTrips) {
    // Seven flags give 128 combinations, one bit each: mask 5 is 1 + 4, which sets the first and
    // the third.
    for (unsigned mask = 0; mask < 128; ++mask) {
        DisplayProtectionSettings s{bool(mask & 1), bool(mask & 2), bool(mask & 4), bool(mask & 8),
                                    bool(mask & 16), bool(mask & 32), bool(mask & 64)};
        const auto text = s.encoded();
        // The encoded text is compact, without a space after colons or commas.
        EXPECT_EQ(text.find(' '), std::string::npos);
        EXPECT_EQ(DisplayProtectionSettings::decode(text), s) << text;
    }
    // Unknown members are ignored.
    DisplayProtectionSettings on;
    on.enabled = true;
    auto doc = on.toJson();
    doc["later"] = 3;
    EXPECT_EQ(DisplayProtectionSettings::decode(doc.dump()), on);
}

TEST(DisplayGroup, OptionalMembersTakeTheirDefaults) {
    auto groups = DisplayGroup::decode(
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"desk","displays":["A","B"]},
            {"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e60","name":"tv","displays":[],"activation":null,"onlyMembers":null,"matchTextSize":true}])");
    ASSERT_EQ(groups.size(), 2u);
    // An absent member and a null one both count as not given. The first group leaves out all
    // three optional members, and the second gives null for two of them.
    EXPECT_EQ(groups[0].activation, DisplayGroup::Activation::allConnected);
    EXPECT_FALSE(groups[0].onlyMembers);
    EXPECT_FALSE(groups[0].matchTextSize);
    EXPECT_EQ(groups[0].displays, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(groups[1].matchTextSize);

    // Encoding writes all six members and reads back equal.
    const auto text = DisplayGroup::encode(groups);
    auto doc = json::parse(text);
    ASSERT_TRUE(doc);
    // Defaults are written out too, so the text of the first group gains the three members it
    // lacked when read.
    EXPECT_EQ((*doc)[0].size(), 6u);
    EXPECT_EQ(DisplayGroup::decode(text), groups);
    EXPECT_EQ(DisplayGroup::encode({}), "[]");
}

TEST(DisplayGroup, OneUnreadableElementEmptiesTheList) {
    const std::string good = R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"a","displays":["A"]})";
    const char* badElements[] = {
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"b","displays":["A"],"activation":"sometimes"})",
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"b","displays":["A"],"activation":"AllConnected"})",
        R"({"id":"not-a-uuid","name":"b","displays":["A"]})",
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","displays":["A"]})",
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":null,"displays":["A"]})",
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"b","displays":["A",1]})",
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"b","displays":["A"],"onlyMembers":"yes"})",
        R"("just text")",
    };
    // Shows first that the good element reads on its own and that a repeated id is no obstacle.
    // The empty lists below are then due to the bad element alone.
    ASSERT_EQ(DisplayGroup::decode("[" + good + "," + good + "]").size(), 2u);
    // The bad element sits in the middle, so the group already read before it has to be dropped as
    // well.
    for (const char* bad : badElements)
        EXPECT_TRUE(DisplayGroup::decode("[" + good + "," + bad + "," + good + "]").empty()) << bad;
    // The last text is a valid group but not inside an array, and that gives an empty list too.
    for (const char* text : {"", "{}", "[", "null", good.c_str()}) EXPECT_TRUE(DisplayGroup::decode(text).empty());
}

// Members are A and B. The three activations ask for one, both, or at least two of them among the
// connected displays; other displays do no harm unless onlyMembers is set, when C alone blocks the
// group. The order of connection does not matter.
TEST(DisplayGroup, ActivationRules) {
    using A = DisplayGroup::Activation;
    struct Case {
        A activation;
        bool onlyMembers;
        std::vector<std::string> connected;
        bool expected;
    };
    const std::vector<std::string> ab{"A", "B"};
    const Case cases[] = {
        {A::anyConnected, false, {"A"}, true},
        {A::allConnected, false, {"A"}, false},
        {A::atLeastTwoConnected, false, {"A"}, false},
        {A::anyConnected, false, {"A", "B", "C"}, true},
        {A::allConnected, false, {"A", "B", "C"}, true},
        {A::atLeastTwoConnected, false, {"A", "B", "C"}, true},
        {A::anyConnected, true, {"A", "B", "C"}, false},
        {A::allConnected, true, {"A", "B", "C"}, false},
        {A::atLeastTwoConnected, true, {"A", "B", "C"}, false},
        {A::allConnected, true, {"B", "A"}, true},
        {A::anyConnected, false, {}, false},
        {A::atLeastTwoConnected, false, {"A", "A"}, false}, // one display counted once
    };
    for (const auto& c : cases)
        EXPECT_EQ(group(ab, c.activation, c.onlyMembers).isActive(c.connected), c.expected)
            << rawValue(c.activation) << " only=" << c.onlyMembers << " n=" << c.connected.size();

    // A group without members is inactive, although "all of none are connected" would hold if
    // taken literally.
    for (A a : {A::allConnected, A::anyConnected, A::atLeastTwoConnected})
        EXPECT_FALSE(group({}, a).isActive({"A", "B"})) << rawValue(a);
    // A member listed twice still needs only one connected display, so comparing the length of the
    // member list with a count of matches would be wrong.
    EXPECT_TRUE(group({"A", "A"}, A::allConnected).isActive({"A"}));
}

TEST(DisplayEventAction, MatchingKeepsOrderAndNeedsATarget) {
    using T = DisplayEventAction::Trigger;
    // The targets double as labels in the expected lists. Actions 4 and 8 have an empty target, so
    // they must not turn up in a result.
    const std::vector<DisplayEventAction> actions{
        action(1, T::connected, "", "Any"),   action(2, T::connected, "K", "ForK"),
        action(3, T::connected, "L", "ForL"), action(4, T::connected, "K", ""),
        action(5, T::disconnected, "K", "Gone"), action(6, T::connected, "", "Any2"),
        action(7, T::wake, "K", "Morning"),   action(8, T::wake, "", ""),
    };
    // Returns the targets, not the ids, to keep the expected lists readable.
    auto ids = [](const std::vector<DisplayEventAction>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.target);
        return out;
    };
    // An action with an empty display answers for any display, so "Any" and "Any2" surround "ForK"
    // in stored order. "ForL" belongs to another display and "Gone" to another trigger.
    EXPECT_EQ(ids(DisplayEventAction::matching(actions, T::connected, std::string("K"))),
              (std::vector<std::string>{"Any", "ForK", "Any2"}));
    // Without a display nothing is filtered by display, so "ForL" now appears as well.
    EXPECT_EQ(ids(DisplayEventAction::matching(actions, T::connected, std::nullopt)),
              (std::vector<std::string>{"Any", "ForK", "ForL", "Any2"}));
    // Action 7 names display K but still answers an event that comes without one.
    EXPECT_EQ(ids(DisplayEventAction::matching(actions, T::wake, std::nullopt)), (std::vector<std::string>{"Morning"}));
    EXPECT_TRUE(DisplayEventAction::matching(actions, T::sleep, std::nullopt).empty());
}

TEST(DisplayEventAction, ListCodecIsAllOrNothing) {
    using T = DisplayEventAction::Trigger;
    std::vector<DisplayEventAction> actions{action(1, T::connected, "K", "Run me"), action(2, T::sleep, "", "/tmp/x")};
    // Gives the list both kinds, so the round trip covers each of them.
    actions[1].kind = DisplayEventAction::Kind::open;
    const auto text = DisplayEventAction::encode(actions);
    EXPECT_EQ(DisplayEventAction::decode(text), actions);

    // "Connected" with a capital letter is not a raw value: the whole list reads empty.
    auto doc = *json::parse(text);
    doc[0]["trigger"] = "Connected";
    EXPECT_TRUE(DisplayEventAction::decode(doc.dump()).empty());

    for (const char* member : {"id", "trigger", "display", "kind", "target"}) {
        auto partial = *json::parse(text);
        // Only the second action is damaged; the intact first one must disappear with it.
        partial[1].erase(member);
        EXPECT_TRUE(DisplayEventAction::decode(partial.dump()).empty()) << "without " << member;
    }
    auto wrongKind = *json::parse(text);
    wrongKind[1]["kind"] = "run";
    EXPECT_TRUE(DisplayEventAction::decode(wrongKind.dump()).empty());
    EXPECT_TRUE(DisplayEventAction::decode("{}").empty());
}
