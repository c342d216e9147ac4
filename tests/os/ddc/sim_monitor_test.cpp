/*
 * Checks the simulated DDC monitor at each layer: raw I2C frames with their replies and log notes,
 * injected faults on a hand-driven clock, the JSON configuration, and the ports built from a rig.
 * A written request prepares a reply, and a later read collects it, so each exchange is a write
 * followed by a read. The notes in the transfer log tell why a frame was ignored, which the
 * write's own result does not.
 */
#include <gtest/gtest.h>

#include "core/ddc/ddc_packet.hpp"
#include "edid_bytes.hpp"
#include "os/ddc/sim_monitor.hpp"

using namespace vistrel;
using namespace vistrel::os::sim;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {
// Time moves only when a test changes now. The returned function keeps a pointer to this object,
// so the clock is declared before the monitor that uses it and outlives it.
struct FakeClock {
    std::chrono::nanoseconds now{0};
    SimClock clock() {
        return [this] { return now; };
    }
};

// The text must be valid JSON, as the parse result is dereferenced at once. A configuration that
// is refused records a failure with its error, and the test goes on with a default one.
SimDDCConfig config(const char* text) {
    std::string error;
    auto c = SimDDCConfig::fromJson(*json::parse(text), &error);
    EXPECT_TRUE(c) << error;
    return c.value_or(SimDDCConfig{});
}
} // namespace

TEST(SimDDCMonitor, AnswersRealPackets) {
    FakeClock clock;
    SimDDCMonitor monitor("DP-1", config(R"({"vcp":[{"code":"0x10","value":50,"maximum":100},
                                                    {"code":98,"value":30,"maximum":100}]})"),
                          clock.clock());
    // A proper Set VCP frame changes the value (clamped to the maximum).
    EXPECT_TRUE(monitor.i2cWrite(0x37, DDCPacket::frame(DDCPacket::setVCP(0x10, 70))));
    EXPECT_EQ(monitor.value(0x10), (VCPValue{70, 100}));
    // 500 is above the maximum of 100, so 100 is stored; the log and acceptedSets keep the 500
    // that was asked for.
    EXPECT_TRUE(monitor.i2cWrite(0x37, DDCPacket::frame(DDCPacket::setVCP(0x62, 500))));
    EXPECT_EQ(monitor.value(0x62), (VCPValue{100, 100}));

    // Frames it must ignore: no host address, a broken checksum, a bad length.
    auto broken = DDCPacket::frame(DDCPacket::setVCP(0x10, 1));
    // Flipping one bit of the last byte spoils only the checksum.
    broken.back() ^= 0x01;
    const Bytes noHost = DDCPacket::setVCP(0x10, 2);
    // 0x85 announces five data bytes, but only four stand before the checksum place. The last byte
    // is no valid checksum either (that would be AA), so the "bad length" note also shows that the
    // length is judged first.
    const Bytes badLength{0x51, 0x85, 0x03, 0x10, 0x00, 0x03, 0x00};
    // An ignored frame is still acknowledged: true means that the address answered, not that the
    // value changed.
    for (const auto& bytes : {broken, noHost, badLength}) EXPECT_TRUE(monitor.i2cWrite(0x37, bytes));
    EXPECT_EQ(monitor.value(0x10), (VCPValue{70, 100}));

    // Nothing at other addresses; EDID memory writes are marked.
    EXPECT_FALSE(monitor.i2cWrite(0x50, DDCPacket::frame(DDCPacket::setVCP(0x10, 3))));
    EXPECT_EQ(monitor.transfers().back().note, "nak: write to edid memory");

    // No reply before a request; then an 11-byte reply once.
    EXPECT_FALSE(monitor.i2cRead(0x37, 11));
    // Moved off zero so that the time stamp of the next transfer can be told from the earlier
    // ones.
    clock.now = 5ms;
    EXPECT_TRUE(monitor.i2cWrite(0x37, DDCPacket::frame(DDCPacket::getVCP(0x10))));
    auto reply = monitor.i2cRead(0x37, 11);
    ASSERT_TRUE(reply);
    EXPECT_EQ(DDCPacket::parseReply(*reply, 0x10), (DDCPacket::ReplyResult{VCPValue{70, 100}}));
    // Reading used up the reply, so a second read needs a new request.
    EXPECT_FALSE(monitor.i2cRead(0x37, 11));

    // An unknown code is answered with result code 1.
    monitor.i2cWrite(0x37, DDCPacket::frame(DDCPacket::getVCP(0x12)));
    EXPECT_EQ(DDCPacket::parseReply(*monitor.i2cRead(0x37, 11), 0x12), (DDCPacket::ReplyResult{DDCError::unsupported}));

    auto transfers = monitor.transfers();
    std::vector<std::string> notes;
    for (const auto& t : transfers) notes.push_back(t.note);
    EXPECT_EQ(notes, (std::vector<std::string>{"set 0x10=70", "set 0x62=500", "ignored: bad checksum",
                                               "ignored: no host address", "ignored: bad length",
                                               "nak: write to edid memory", "no reply: nothing requested",
                                               "get 0x10", "reply", "no reply: nothing requested", "get 0x12",
                                               "reply: unsupported"}));
    // Entry 7, counted from zero, is "get 0x10", the first transfer after the clock was set to 5
    // ms.
    EXPECT_EQ(transfers[7].time, 5ms);
    EXPECT_EQ(monitor.acceptedSets(), (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{0x10, 70}, {0x62, 500}}));
}

TEST(SimDDCMonitor, InjectsFaults) {
    FakeClock clock;
    SimDDCMonitor monitor("DP-1", config(R"({"faults":{"badChecksum":1,"noReply":1,"wrongCode":1,
                                                       "unsupported":["0x62"],"slowReplyMs":30}})"),
                          clock.clock());
    // Does one full exchange. The 40 ms step is longer than the 30 ms reply delay, so a missing
    // reply here comes from noReply and not from reading too early.
    auto get = [&](std::uint8_t code) -> std::optional<DDCPacket::ReplyResult> {
        monitor.i2cWrite(0x37, DDCPacket::frame(DDCPacket::getVCP(code)));
        clock.now += 40ms;
        auto reply = monitor.i2cRead(0x37, 11);
        if (!reply) return std::nullopt;
        return DDCPacket::parseReply(*reply, code);
    };
    EXPECT_EQ(get(0x10), std::nullopt) << "no reply, once";
    // The unanswered first request left the other two counters at 1. Both are spent on this reply,
    // and the parser reports the checksum before the code.
    EXPECT_EQ(get(0x10), DDCPacket::ReplyResult{DDCError::badChecksum}) << "the same reply echoes a wrong code too";
    EXPECT_EQ(get(0x10), (DDCPacket::ReplyResult{VCPValue{50, 100}})) << "counters used up";
    auto faults = monitor.faults();
    // A negative count never runs out. Changing a copy of the current faults keeps the unsupported
    // code and the delay as they were.
    faults.wrongCode = -1;
    monitor.setFaults(faults);
    EXPECT_EQ(get(0x10), DDCPacket::ReplyResult{DDCError::wrongCode});
    EXPECT_EQ(get(0x10), DDCPacket::ReplyResult{DDCError::wrongCode}) << "always";
    // The unsupported answer comes through even though wrongCode is still on.
    EXPECT_EQ(get(0x62), DDCPacket::ReplyResult{DDCError::unsupported});

    // Slow reply: a read before the reply is ready gets nothing, a later one the reply.
    monitor.i2cWrite(0x37, DDCPacket::frame(DDCPacket::getVCP(0x10)));
    // 10 ms is short of the 30 ms delay; the next step makes it 35 ms. The early read must not
    // throw the waiting reply away.
    clock.now += 10ms;
    EXPECT_FALSE(monitor.i2cRead(0x37, 11));
    clock.now += 25ms;
    EXPECT_TRUE(monitor.i2cRead(0x37, 11));
}

TEST(SimDDCConfig, JsonFormat) {
    auto defaults = config("{}");
    EXPECT_EQ(defaults.vcp.at(0x10), (VCPValue{50, 100}));
    EXPECT_EQ(defaults.vcp.size(), 10u);
    EXPECT_NE(defaults.capabilities.find("vcp("), std::string::npos);
    EXPECT_EQ(defaults.faults, SimDDCFaults{});

    // A given vcp list replaces the ten defaults instead of adding to them. For fault counts true
    // becomes -1 and a number is kept, and codes may be hex strings or plain numbers (16 is 0x10).
    auto full = config(R"J({"vcp":[{"code":"0xF4","value":15,"maximum":18}],"capabilities":"(vcp(F4))",
                          "faults":{"badChecksum":true,"noReply":3,"unsupported":[16],"slowReplyMs":5}})J");
    EXPECT_EQ(full.vcp.size(), 1u);
    EXPECT_EQ(full.faults.badChecksum, -1);
    EXPECT_EQ(full.faults.noReply, 3);
    EXPECT_EQ(full.faults.unsupported, (std::set<std::uint8_t>{0x10}));
    // Writing the configuration out and reading it back must lose nothing, including the -1 that
    // came from true.
    auto again = SimDDCConfig::fromJson(full.toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->vcp, full.vcp);
    EXPECT_EQ(again->faults, full.faults);
    EXPECT_EQ(again->capabilities, full.capabilities);

    // In order: a root that is no object, vcp as a string and as an object, a code above one byte,
    // a missing maximum, a count below -1, a negative delay, and an unreadable code.
    for (const char* bad : {R"([])", R"({"vcp":"x"})", R"({"vcp":{"0x10":{"value":1}}})", R"({"vcp":[{"code":"0x100","value":1,"maximum":2}]})",
                            R"({"vcp":[{"code":16,"value":1}]})", R"({"faults":{"noReply":-2}})",
                            R"({"faults":{"slowReplyMs":-1}})", R"({"faults":{"unsupported":["x"]}})"}) {
        std::string error;
        EXPECT_FALSE(SimDDCConfig::fromJson(*json::parse(bad), &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SimI2CPorts, PortsFollowTheRig) {
    std::vector<SimDDCPortSource> rig{
        {"DP-1", edidBytes(0x10AC, 0x4321, "DELL U2720Q", "ABC123"), *json::parse("{}")},
        {"HDMI-1", edidBytes(0x4C2D, 0x0F00, "No DDC", ""), nullptr},
        {"DP-2", edidBytes(0x1E6D, 0x5B09, "LG", ""), *json::parse(R"({"vcp":"broken"})")},
    };
    // The rig is captured by reference and asked for again at discovery, so the later edits to it
    // take effect without a new SimI2CPorts.
    SimI2CPorts ports([&] { return rig; });
    auto found = ports.externalPorts();
    ASSERT_EQ(found.size(), 1u) << "no port for a monitor without DDC or with an unreadable member";
    EXPECT_EQ(found[0].device, "sim:DP-1");
    EXPECT_EQ(found[0].fields.location, "DP-1");
    // The vendor 10AC stands in EDID order, while the product 0x4321 is stored low byte first, as
    // 2143.
    EXPECT_EQ(found[0].fields.edidUUID.substr(0, 8), "10AC2143");
    EXPECT_EQ(found[0].fields.productName, "DELL U2720Q");
    EXPECT_EQ(found[0].fields.serial, "ABC123");
    EXPECT_EQ(found[0].transport->edid(), rig[0].edid);

    // State survives rediscovery; a different monitor on the connector starts afresh.
    EXPECT_TRUE(found[0].transport->write(DDCPacket::setVCP(0x10, 80)));
    ports.externalPorts();
    EXPECT_EQ(ports.monitor("DP-1")->value(0x10)->current, 80);
    // Only the EDID changes, with the connector staying DP-1. That is enough to drop the old
    // state, so brightness falls from 80 back to the default 50.
    rig[0].edid = edidBytes(0x10AC, 0x4322, "Other", "");
    ports.externalPorts();
    EXPECT_EQ(ports.monitor("DP-1")->value(0x10)->current, 50);
    EXPECT_FALSE(ports.monitor("HDMI-1"));

    rig.clear();
    EXPECT_TRUE(ports.externalPorts().empty());
}

TEST(SimDDCTransport, NeverWritesEdidMemory) {
    auto monitor = std::make_shared<SimDDCMonitor>("DP-1", config("{}"));
    // 0x50 is the EDID address in 7-bit form and 0xA0 is the same address shifted left for
    // writing; both spellings must be refused.
    for (std::uint8_t address : {std::uint8_t{0x50}, std::uint8_t{0xA0}}) {
        SimDDCTransport transport(monitor, {}, address);
        EXPECT_FALSE(transport.write(DDCPacket::setVCP(0x10, 1)));
        EXPECT_FALSE(transport.read(11));
    }
    // The transport refuses before the monitor is reached; otherwise the attempt would be logged
    // as a nak.
    EXPECT_TRUE(monitor->transfers().empty());
}
