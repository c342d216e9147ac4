// Privileged programs and system facts: the Linux side (with a stand-in for pkexec and a
// made-up sysfs) and the sim side.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "os/sim/machine.hpp"
#include "os/system/linux_system.hpp"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

// Exercises the os layer's privileged runners and system facts against throwaway directories, so
// no test needs root or real hardware. Input files are laid down with writeText, which creates
// missing parent directories first. The Linux tests run a real shell and read a made-up connector
// tree, while the sim test sends program lists through a machine's backend. Each runner test
// checks both the answer and the disk, because a refusal has to leave no file behind.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(PkexecPrivileged, PathsTravelAsArgumentsNeverAsScript) {
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    // Names a shell would act on if they reached the script as text.
    const std::string folder = (base / "it's a \"folder\" $(touch pwned) ;").string();
    const std::string source = (base / "source `touch pwned2`").string();
    writeText(source, "contents");
    const std::string destination = folder + "/file $HOME";

    // Numbering runs on across programs: the three words of mkdir take 1 to 3 and cp continues at
    // 4, so all words can be passed as one flat argument list. The braces matter from the tenth
    // word on, since a shell reads $10 as $1 followed by a 0.
    EXPECT_EQ(os::PkexecPrivileged::script({{"/bin/mkdir", "-p", "x"}, {"/bin/cp", "a", "b"}}),
              "\"${1}\" \"${2}\" \"${3}\" && \"${4}\" \"${5}\" \"${6}\"");

    // /usr/bin/env stands in for pkexec: it runs the same shell without asking anybody.
    os::PkexecPrivileged runner("/usr/bin/env");
    ASSERT_TRUE(runner.run({{"/bin/mkdir", "-p", folder}, {"/bin/cp", source, destination}, {"/bin/chmod", "644", destination}}));
    std::ifstream copied(destination);
    std::string text;
    std::getline(copied, text);
    EXPECT_EQ(text, "contents");
    EXPECT_FALSE(fs::exists(base / "pwned"));
    EXPECT_FALSE(fs::exists(base / "pwned2"));
    // A relative touch writes into the shell's working directory, so the test's own current
    // directory is searched as well as base.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

    // A failing program stops the ones after it and answers false.
    const std::string never = (base / "never").string();
    // The same path serves as the copy's destination and as the directory to make, so its absence
    // shows that neither program left anything.
    EXPECT_FALSE(runner.run({{"/bin/cp", (base / "missing").string(), never}, {"/bin/mkdir", "-p", never}}));
    EXPECT_FALSE(fs::exists(never));
    // An empty list counts as failure, not as a success with nothing to do.
    EXPECT_FALSE(runner.run({}));
    EXPECT_FALSE(os::PkexecPrivileged((base / "no-such-program").string()).run({{"/bin/true"}}));
}

TEST(LinuxSystemInfo, ConnectorFactsFromSysfsAndTheProcessor) {
    QTemporaryDir dir;
    const fs::path drm = fs::path(dir.path().toStdString()) / "drm";
    writeText(drm / "card1-HDMI-A-1" / "status", "connected\n");
    writeText(drm / "card1-HDMI-A-1" / "enabled", "enabled\n");
    writeText(drm / "card1-HDMI-A-1" / "dpms", "On\n");
    writeText(drm / "card1-HDMI-A-1" / "modes", "2560x1440\n1920x1080\n");
    writeText(drm / "card1-HDMI-A-1" / "edid", "\x00\xff\xff\xff serial inside");
    writeText(drm / "card1-DP-2" / "status", "disconnected\n");
    // A plain file among the connector directories, which lookups have to pass over.
    writeText(drm / "version", "not a connector");
    const fs::path cpu = fs::path(dir.path().toStdString()) / "cpuinfo";
    writeText(cpu, "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n\n"
                   "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n");
    os::LinuxSystemInfo info(drm.string(), cpu.string());

    const auto hdmi = info.connection("HDMI-1"); // the X server's name for HDMI-A-1
    // The first line of modes supplies the native size, here 2560x1440; the second line is not
    // reported.
    EXPECT_EQ(hdmi, nlohmann::json::parse(R"({
        "Transport": {"status": "connected", "enabled": "enabled", "dpms": "On"},
        "DisplayAttributes": {"NativeFormatHorizontalPixels": 2560, "NativeFormatVerticalPixels": 1440}})"));
    EXPECT_EQ(info.connection("HDMI-A-1"), hdmi);
    // Only a status file exists for this connector, so keys without a file are left out and, with
    // no modes, DisplayAttributes is missing altogether.
    EXPECT_EQ(info.connection("DP-2"), nlohmann::json::parse(R"({"Transport": {"status": "disconnected"}})"));
    // An unknown or empty connector name gives a JSON null, which callers can tell from an object
    // with few facts.
    EXPECT_TRUE(info.connection("DP-1").is_null());
    EXPECT_TRUE(info.connection("").is_null());
    EXPECT_EQ(info.processor(), "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    EXPECT_FALSE(info.kernelRelease().empty());
    // A processor file that cannot be opened gives an empty name.
    EXPECT_EQ(os::LinuxSystemInfo(drm.string(), (drm / "none").string()).processor(), "");
}

TEST(SimPrivileged, WritesOnlyUnderTheMachinesRootAndRecordsEveryRequest) {
    QTemporaryDir dir;
    auto rig = os::sim::defaultRig();
    rig.fileRoot = dir.filePath(QStringLiteral("root")).toStdString();
    auto machine = os::sim::Machine::create(rig);
    auto backend = machine->backend();
    ASSERT_TRUE(backend->privileged && backend->overrides && backend->systemInfo);
    EXPECT_EQ(backend->overrides->root(), *rig.fileRoot + "/Library/Displays/Contents/Resources/Overrides");
    EXPECT_EQ(backend->systemInfo->processor(), "Simulated Processor");

    const std::string source = dir.filePath(QStringLiteral("source")).toStdString();
    writeText(source, "x");
    const std::string inside = *rig.fileRoot + "/a/b/file";
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> programs;
        bool ok;
    };
    // The cases run in order on one machine: the last removes what the first installed. The
    // climbing path begins with the root as text yet resolves to a sibling of it, so comparing
    // prefixes alone would let it through.
    const Case cases[] = {
        {"install", {{"/bin/mkdir", "-p", *rig.fileRoot + "/a/b"}, {"/bin/cp", source, inside}, {"/bin/chmod", "644", inside}}, true},
        {"outside the root", {{"/bin/cp", source, dir.filePath(QStringLiteral("elsewhere")).toStdString()}}, false},
        {"climbing out", {{"/bin/cp", source, *rig.fileRoot + "/../escaped"}}, false},
        {"a program it does not know", {{"/bin/sh", "-c", "true"}}, false},
        {"remove", {{"/bin/rm", "-f", inside}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(backend->privileged->run(c.programs), c.ok) << c.what;
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_FALSE(fs::exists(dir.filePath(QStringLiteral("elsewhere")).toStdString()));
    EXPECT_FALSE(fs::exists(dir.filePath(QStringLiteral("escaped")).toStdString()));

    machine->setPrivilegedApproves(false);
    EXPECT_FALSE(backend->privileged->run({{"/bin/mkdir", "-p", *rig.fileRoot + "/c"}}));
    EXPECT_FALSE(fs::exists(*rig.fileRoot + "/c"));
    const auto changes = machine->changes();
    // Refused requests are recorded too: five cases and the unapproved mkdir make six entries, the
    // unapproved one last.
    ASSERT_EQ(changes.size(), std::size(cases) + 1);
    EXPECT_EQ(changes.back().operation, "privileged");
    EXPECT_EQ(changes.back().value["approved"], false);

    // With override files turned off the backend has no overrides object at all, so users of it
    // must test the pointer.
    rig.overrideFiles = false;
    EXPECT_EQ(os::sim::Machine::create(rig)->backend()->overrides, nullptr);
}

} // namespace
