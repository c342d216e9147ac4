// The override installer on the sim machine: files under the machine's own root, the
// privileged programs recorded by the machine, the journal in an in-memory database.

#include <filesystem>

#include "services/tools/override_installer.hpp"
#include "tests/services/tools/tools_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_tools;
namespace fs = std::filesystem;
using Scaled = ScaledResolutions::Size;

namespace {

// Gives each test its own temporary folder and an installer whose journal lies in the fixture's
// database, so files, prompts and journal rows can each be checked after a call.
class OverrideInstallerTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        tmp = (fs::path(dir.path().toStdString()) / "tmp").string();
        fs::create_directories(tmp);
        // Kept for TearDown, because the environment belongs to the whole process and would carry
        // over into later tests.
        savedTmp = qgetenv("TMPDIR");
        // Pointing TMPDIR at an otherwise empty folder is what lets temporaryFilesLeft() notice a
        // file the installer forgot.
        qputenv("TMPDIR", tmp.c_str());
    }
    // Also undoes the second change of TMPDIR that RefusalsChangeNothing makes in mid-test.
    void TearDown() override {
        qputenv("TMPDIR", savedTmp);
        ToolsTest::TearDown();
    }

    // boot comes first, as the installer is built from the backend and modes. Its store uses the
    // same database queue that journal() reads.
    void bootInstaller(os::sim::Rig rig = os::sim::defaultRig()) {
        boot(std::move(rig));
        installer = std::make_unique<OverrideInstaller>(backend, *modes, DisplayStore(database.dbQueue()));
    }

    std::vector<DisplayJournalEntry> journal() const {
        return DisplayStore(database.dbQueue()).journal(DisplayJournalEntry::Kind::overrideFile);
    }
    // Counts run over the whole test: one install and one removal give 2. A prompt the user
    // cancels is recorded as well.
    std::vector<os::sim::ChangeRecord> privilegedCalls() const {
        std::vector<os::sim::ChangeRecord> calls;
        for (const auto& c : machine->changes())
            if (c.operation == "privileged") calls.push_back(c);
        return calls;
    }
    bool temporaryFilesLeft() const { return !fs::is_empty(tmp); }
    // The same vendor and product naming as an installed file, but under the system's root, so the
    // two files never share a path in these tests.
    std::string systemPath(const DisplayInfo& d) const {
        return ScaledResolutions::path(d.identity.vendor, d.identity.product, backend->overrides->systemRoot());
    }

    std::string tmp;
    QByteArray savedTmp;
    std::unique_ptr<OverrideInstaller> installer;
};

// front() on an empty vector is undefined, so an empty list gives a default size, which then fails
// the comparison.
Scaled first(const std::vector<Scaled>& s) { return s.empty() ? Scaled{} : s.front(); }

TEST_F(OverrideInstallerTest, SizesComeFromTheNativeModeAndTheProcessor) {
    auto rig = os::sim::defaultRig();
    rig.processor = "Apple M3 Max";                 // ceiling 7680
    rig.displays[2].modes[0].width = 2560;          // display 3: a 2560 × 1440 panel
    rig.displays[2].modes[0].height = 1440;
    rig.displays[2].modes[0].pixelWidth = 2560;
    rig.displays[2].modes[0].pixelHeight = 1440;
    // The flag is cleared here and in publicModes below, so that neither list still offers a
    // native mode.
    for (auto& m : rig.displays[0].modes) m.isNative = false; // display 1: no native mode
    for (auto& m : rig.displays[0].publicModes) m.isNative = false;
    bootInstaller(rig);

    const std::vector<Scaled> extra = {{1600, 1000}, {2560, 1440}, {1600, 1000}};
    EXPECT_EQ(installer->sizes(display(1), extra), extra) << "no native mode: exactly what was typed";

    const auto sizes = installer->sizes(display(3), extra);
    // Of the three typed sizes only 2560 × 1440 is among the 24 generated ones, so both copies of
    // 1600 × 1000 are added: 24 + 2 = 26. The assertion also guards the indexes below.
    ASSERT_EQ(sizes.size(), 24u + 2u) << "2560 × 1440 is generated already; the repeated 1600 × 1000 stays";
    EXPECT_EQ(first(sizes), (Scaled{852, 480}));
    // The panel's own size closes the generated part at index 23; the typed sizes follow from 24
    // on.
    EXPECT_EQ(sizes[23], (Scaled{2560, 1440}));
    EXPECT_EQ(sizes[24], (Scaled{1600, 1000}));
    EXPECT_EQ(sizes[25], (Scaled{1600, 1000}));
}

TEST_F(OverrideInstallerTest, FirstInstallationBuildsOnTheSystemFileAndRemovalDeletesIt) {
    bootInstaller();
    const DisplayInfo d = display(2);
    // The system's own file for this model, with a name and one entry of its own.
    const auto systemFile = ScaledResolutions::propertyList(std::nullopt, d.identity.vendor, d.identity.product,
                                                            "System's Name", std::vector<Scaled>{{1280, 720}});
    ASSERT_TRUE(systemFile);
    write(systemPath(d), *systemFile);
    // Status looks at the install path and the journal's side of things, so a file under the
    // system's root alone leaves it at its default.
    EXPECT_EQ(installer->status(d), OverrideInstaller::Status{}) << "the system's file is not an installed one";

    // The first size is in the system's file already, so the merged file must hold two sizes and
    // not three.
    const std::vector<Scaled> adding = {{1280, 720}, {1600, 900}};
    ASSERT_TRUE(installer->install(adding, d));
    const std::string path = installer->path(d);
    EXPECT_EQ(path, root() + "/Library/Displays/Contents/Resources/Overrides/DisplayVendorID-5a92/DisplayProductID-a0c4");
    const auto installed = read(path);
    ASSERT_TRUE(installed);
    EXPECT_EQ(ScaledResolutions::sizes(*installed), (std::vector<Scaled>{{1280, 720}, {1600, 900}}));
    // The name was only in the system's file, so finding it shows that file was the base.
    EXPECT_NE(std::string(installed->begin(), installed->end()).find("System's Name"), std::string::npos);
    // Mode 644. The mask keeps just the nine read, write and execute bits for the comparison.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(temporaryFilesLeft());

    // One prompt: make the folder, copy, make it readable — as argument vectors.
    auto calls = privilegedCalls();
    ASSERT_EQ(calls.size(), 1u);
    const auto programs = calls[0].value["programs"];
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0], nlohmann::json({"/bin/mkdir", "-p", fs::path(path).parent_path().string()}));
    // The source, programs[1][1], is left unchecked because it is a temporary file whose name the
    // test does not know.
    EXPECT_EQ(programs[1][0], "/bin/cp");
    EXPECT_EQ(programs[1][2], path);
    EXPECT_EQ(programs[2], nlohmann::json({"/bin/chmod", "644", path}));

    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].display, d.key);
    EXPECT_EQ(entries[0].detail, path);
    // The system's file was the base but lay elsewhere; a backup is kept only of what stood at the
    // install path.
    EXPECT_FALSE(entries[0].backup) << "nothing was installed before";
    // The first flag says a file is there, the second that this program installed it; another
    // tool's file gives true and false.
    EXPECT_EQ(installer->status(d), (OverrideInstaller::Status{true, true, {{1280, 720}, {1600, 900}}}));

    ASSERT_TRUE(installer->remove(d));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(systemPath(d))) << "the system's file is never touched";
    calls = privilegedCalls();
    ASSERT_EQ(calls.size(), 2u);
    // With no backup to put back, removal is a single rm. The outer braces are the list of
    // programs, the inner ones its one argument vector.
    EXPECT_EQ(calls[1].value["programs"], nlohmann::json({{"/bin/rm", "-f", path}}));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(installer->status(d), OverrideInstaller::Status{});
}

TEST_F(OverrideInstallerTest, AnotherToolsFileIsTheBaseAndComesBackOnRemoval) {
    bootInstaller();
    const DisplayInfo d = display(3);
    const std::string path = installer->path(d);
    const auto theirs = ScaledResolutions::propertyList(std::nullopt, d.identity.vendor, d.identity.product, "Theirs",
                                                        std::vector<Scaled>{{1600, 900}});
    ASSERT_TRUE(theirs);
    write(path, *theirs);
    // The file is at the install path but has no journal entry, so it shows as present and not as
    // the program's own.
    EXPECT_EQ(installer->status(d), (OverrideInstaller::Status{true, false, {{1600, 900}}}));

    ASSERT_TRUE(installer->install({{1600, 900}, {1280, 720}}, d));
    // The base is now the merged file, so 1280 × 720 is already there and only 1024 × 576 is new.
    ASSERT_TRUE(installer->install({{1280, 720}, {1024, 576}}, d)) << "installing again over the program's own file";
    EXPECT_EQ(installer->status(d).sizes, (std::vector<Scaled>{{1600, 900}, {1280, 720}, {1024, 576}}))
        << "equal sizes are not added twice";
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 1u) << "no second journal entry";
    // Had the second installation renewed the backup, removal would bring back the program's own
    // merged file instead of theirs.
    EXPECT_EQ(entries[0].backup, theirs) << "the backup still holds the file from before the first installation";

    ASSERT_TRUE(installer->remove(d));
    EXPECT_EQ(read(path), theirs) << "their file is put back";
    // Putting a file back takes the copying route, with cp as the second program, where a removal
    // without backup runs rm.
    EXPECT_EQ(privilegedCalls().back().value["programs"][1][0], "/bin/cp");
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(temporaryFilesLeft());
}

TEST_F(OverrideInstallerTest, RefusalsChangeNothing) {
    bootInstaller();
    const DisplayInfo d = display(2);
    const std::string path = installer->path(d);

    EXPECT_FALSE(installer->install({}, d)) << "nothing to add";
    EXPECT_TRUE(privilegedCalls().empty()) << "no password asked for nothing";

    // The user cancels the password prompt.
    machine->setPrivilegedApproves(false);
    // The log store is shared, so the position is noted first and only lines written after it are
    // searched.
    const auto logged = log::Store::shared().lastSequence();
    EXPECT_FALSE(installer->install({{1600, 900}}, d));
    // The prompt was shown and refused, so it counts as one call; the checks below that still
    // expect 1 mean no further prompt.
    EXPECT_EQ(privilegedCalls().size(), 1u);
    // An entry left here would make a later removal treat a file at this path as the program's
    // own.
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(fs::exists(path));
    const auto lines = log::Store::shared().since(logged);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const log::Entry& e) { return e.message == "override file not installed"; }));
    EXPECT_FALSE(temporaryFilesLeft());
    // Approving again makes sure the refusals below come from the installer and not from the
    // prompt.
    machine->setPrivilegedApproves(true);

    // A file the program did not install is never removed.
    const std::vector<std::uint8_t> foreign = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};
    // Written straight to the install path with no journal entry, which is what marks it as
    // foreign.
    write(path, foreign);
    EXPECT_FALSE(installer->remove(d));
    EXPECT_EQ(read(path), foreign);
    EXPECT_EQ(privilegedCalls().size(), 1u);

    // The install file cannot even be made: no prompt, false.
    qputenv("TMPDIR", (tmp + "/missing").c_str());
    EXPECT_FALSE(installer->install({{1600, 900}}, d));
    EXPECT_EQ(privilegedCalls().size(), 1u);
    // A failed installation must leave the file already at the path byte for byte as it was.
    EXPECT_EQ(read(path), foreign);
}

TEST_F(OverrideInstallerTest, WithoutOverrideFoldersNothingShowsOrInstalls) {
    auto rig = os::sim::defaultRig();
    rig.overrideFiles = false; // as on X11
    // The rig still has its displays, so the refusals below are down to the missing override
    // folders and not to an unknown display.
    bootInstaller(rig);
    EXPECT_FALSE(installer->isAvailable());
    EXPECT_FALSE(installer->install({{1600, 900}}, display(2)));
    EXPECT_FALSE(installer->remove(display(2)));
    EXPECT_EQ(installer->status(display(2)), OverrideInstaller::Status{});
    EXPECT_TRUE(privilegedCalls().empty());
}

} // namespace
