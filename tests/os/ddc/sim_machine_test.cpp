/*
 * Drives one simulated DDC monitor from two sides: through the I2C port that discovery hands out,
 * and through JSON control commands. Both reach the same state, so a fault set by command silences
 * the port, and the port's traffic shows in the reported state. The steps build on each other: the
 * transfer log is checked before it is cleared.
 */
#include <gtest/gtest.h>

#include "core/ddc/ddc_packet.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"

using namespace vistrel;
using namespace vistrel::os::sim;

TEST(SimMachinePorts, DefaultRigMonitorAndControlCommands) {
    auto machine = Machine::create(defaultRig());
    auto ports = makeSimI2CPorts(machine);
    auto found = ports->externalPorts();
    ASSERT_EQ(found.size(), 1u) << "the DDC monitor only: not the panel, not the monitor without DDC";
    EXPECT_EQ(found[0].fields.location, "DP-1");
    EXPECT_FALSE(found[0].fields.edidUUID.empty());
    EXPECT_EQ(ports->monitor("DP-1")->value(0x10), (VCPValue{60, 100}));

    ControlCommands commands;
    addSimDDCCommands(ports, commands);
    auto ok = [&](const char* text) {
        auto reply = commands.run(nlohmann::json::parse(text));
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        return reply;
    };
    ok(R"({"command":"ddcFaults","connector":"DP-1","faults":{"noReply":true}})");
    found[0].transport->write(DDCPacket::getVCP(0x10));
    EXPECT_FALSE(found[0].transport->read(11));
    ok(R"({"command":"ddcSetValue","connector":"DP-1","code":16,"value":20})");
    auto state = ok(R"({"command":"ddcMonitor","connector":"DP-1"})");
    EXPECT_EQ(state["vcp"]["0x10"]["value"], 20);
    EXPECT_EQ(state["faults"]["noReply"], true);
    // The write and the unanswered read are both logged; ddcSetValue changes the value without
    // adding a transfer.
    ASSERT_EQ(state["transfers"].size(), 2u);
    // Logged as framed: 51 is the host address, 82 announces two data bytes, and the checksum is
    // 6E^51^82^01^10 = AC.
    EXPECT_EQ(state["transfers"][0]["bytes"], "51820110AC");
    ok(R"({"command":"ddcClearTransfers"})");
    EXPECT_TRUE(ports->monitor("DP-1")->transfers().empty());

    // The fallback of true below makes a reply without "ok" fail the check too.
    auto refused = commands.run(nlohmann::json::parse(R"({"command":"ddcMonitor","connector":"HDMI-1"})"));
    EXPECT_FALSE(refused.value("ok", true));

    // Unplugged: no port; plugged again: the same monitor answers.
    machine->unplug(2);
    EXPECT_TRUE(ports->externalPorts().empty());
    machine->plug(2);
    EXPECT_EQ(ports->externalPorts().size(), 1u);
}
