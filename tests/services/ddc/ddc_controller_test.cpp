#include <gtest/gtest.h>

#include <QCoreApplication>

#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

TEST(DDCController, FindsTheMonitorWithDDCAndFollowsUnplugging) {
    test::coreApplication("test_services_ddc_controller");

    auto machine = os::sim::Machine::create(os::sim::defaultRig());
    auto backend = machine->backend();
    backend->i2c = os::sim::makeSimI2CPorts(machine);
    DisplayManager manager(std::make_shared<DisplayPrivateAPIs>(backend), std::nullopt);
    manager.start();
    DDCController controller(manager, backend, nullptr);
    controller.start();
    controller.start();
    EXPECT_EQ(manager.changeHandlerCount(), 1u);
    EXPECT_EQ(controller.available(), std::set<std::uint32_t>{2}) << "the panel and the monitor without DDC have none";
    auto edid = controller.edid(*manager.display(2u));
    ASSERT_TRUE(edid);
    EXPECT_EQ(*edid, machine->display(2)->rig.edid);
    EXPECT_FALSE(controller.edid(*manager.display(3u)));

    machine->unplug(2);
    machine->flushNotices();
    manager.refresh();
    controller.rediscover();
    EXPECT_TRUE(controller.available().empty());
}

TEST(DDCController, WithoutPortsNothingIsAvailable) {
    auto machine = os::sim::Machine::create(os::sim::defaultRig());
    DisplayManager manager(std::make_shared<DisplayPrivateAPIs>(machine->backend()), std::nullopt);
    manager.start();
    DDCController controller(manager, machine->backend(), nullptr);
    controller.start();
    EXPECT_TRUE(controller.available().empty());
}
