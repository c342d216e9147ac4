// The user's display event rules, run by the connection controller on the simulated machine:
// which rules run for which event and in what order, the refused shortcut names and open
// targets, and the real programs started (a shortcut program and a stand-in xdg-open that
// write down what they were given).

#include "services/automation/display_events.hpp"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "tests/services/connection/connection_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_connection;

namespace {

using Trigger = DisplayEventAction::Trigger;
using Kind = DisplayEventAction::Kind;

// An empty display leaves the rule open to every display. The counter in the last byte gives rules
// with the same content different ids; it is shared by the whole test program and wraps after 255
// rules.
DisplayEventAction rule(Trigger trigger, Kind kind, std::string target, std::string display = {}) {
    static std::uint8_t next = 0;
    Uuid::Bytes bytes{};
    bytes[15] = ++next;
    DisplayEventAction action;
    action.id = Uuid::fromRandomBytes(bytes);
    action.trigger = trigger;
    action.kind = kind;
    action.target = std::move(target);
    action.display = std::move(display);
    return action;
}

class DisplayEventsTest : public ConnectionTest {
protected:
    void setRules(std::vector<DisplayEventAction> rules) {
        // Replaces the whole list. A DisplayEvents made earlier sees the new rules too, as it
        // works on the same settings object.
        settings->edit([&](AppSettings& s) { s.displayEventActions = std::move(rules); });
    }
    // Every start the runner asked for, as "program arg…".
    QStringList started;
    // Answers true as a successful start would. Parts are joined by a blank, so an argument that
    // contains one looks like two in the record.
    DisplayEvents::Starter recorder = [this](const QString& program, const QStringList& arguments) {
        started << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return true;
    };
};

TEST_F(DisplayEventsTest, RulesMatchTheirEventAndDisplayAndRunInListOrder) {
    boot();
    // The keys are read while both displays are online, because display() reports a failure for
    // one that is not.
    const std::string key2 = display(2).key;
    const std::string key3 = display(3).key;
    const QString folder = dir.filePath(QStringLiteral("shortcuts"));
    DisplayEvents events(*settings, folder, recorder);
    setRules({
        rule(Trigger::disconnected, Kind::shortcut, "only-two", key2),
        rule(Trigger::disconnected, Kind::open, "/srv/any display.txt"),
        rule(Trigger::disconnected, Kind::shortcut, "only-three", key3),
        rule(Trigger::connected, Kind::shortcut, "back"),
        rule(Trigger::sleep, Kind::shortcut, "asleep", key3), // limited rules run on sleep too
        rule(Trigger::sleep, Kind::shortcut, ""),              // no target: never runs
        rule(Trigger::wake, Kind::open, "/home/u/wake.sh"),
        rule(Trigger::wake, Kind::shortcut, "second"),
    });
    // The controller from boot() was made without a runner, so a new one is needed for the rules
    // to run.
    eventRunner = &events;
    makeController();
    controller->start();
    EXPECT_TRUE(started.isEmpty()) << "the displays present at start raise nothing";

    // Taken after start(), so the log check at the end covers only the events raised below.
    const auto logged = log::Store::shared().lastSequence();
    // Of the three disconnected rules, the one for display 2 and the one without a display match;
    // the one for display 3 stays out.
    ASSERT_TRUE(machine->unplug(2));
    settle();
    EXPECT_EQ(started, (QStringList{folder + "/only-two", "xdg-open /srv/any display.txt"}));

    started.clear();
    // Sleep and wake need no settle(): their rules run from the notices alone, without a registry
    // refresh. The rule with the empty target leaves no entry in the record.
    machine->screensSleep();
    machine->flushNotices();
    machine->screensWake();
    machine->flushNotices();
    EXPECT_EQ(started, (QStringList{folder + "/asleep", "xdg-open /home/u/wake.sh", folder + "/second"}));

    started.clear();
    ASSERT_TRUE(machine->plug(2));
    settle();
    EXPECT_EQ(started, QStringList{folder + "/back"});

    std::vector<std::string> lines;
    // Other parts write to the same log, so only messages that begin with "event " are kept; rfind
    // with position 0 tests just the start of the text.
    for (const auto& entry : log::Store::shared().since(logged))
        if (entry.message.rfind("event ", 0) == 0) lines.push_back(entry.message);
    // Six lines for six starts: two for the unplug, one for sleep, two for wake and one for the
    // plug. They name the event and the kind but not the target, and the rule without a target is
    // not logged.
    EXPECT_EQ(lines, (std::vector<std::string>{"event disconnected: shortcut", "event disconnected: open",
                                               "event sleep: shortcut", "event wake: open", "event wake: shortcut",
                                               "event connected: shortcut"}));
}

TEST_F(DisplayEventsTest, NamesThatLeaveTheFolderAndRelativeTargetsAreRefused) {
    boot();
    DisplayEvents events(*settings, QStringLiteral("/cfg/shortcuts"), recorder);
    // Two of the eight get through. Shortcut names with a slash, a leading dot or a leading dash
    // are refused, and so are open targets that are not absolute. "/tmp/../etc/motd" is absolute,
    // so it is tidied to "/etc/motd" and opened.
    setRules({
        rule(Trigger::wake, Kind::shortcut, "../../bin/sh"),
        rule(Trigger::wake, Kind::shortcut, "sub/name"),
        rule(Trigger::wake, Kind::shortcut, ".hidden"),
        rule(Trigger::wake, Kind::shortcut, "-rf"),
        rule(Trigger::wake, Kind::open, "relative/file.txt"),
        rule(Trigger::wake, Kind::open, "--help"),
        rule(Trigger::wake, Kind::open, "/tmp/../etc/motd"),
        rule(Trigger::wake, Kind::shortcut, "Dim everything at night; rm -rf ~"),
    });
    // Wake belongs to no single display, hence the empty second argument.
    events.run(Trigger::wake, std::nullopt);
    // The last name is odd but harmless: it names one file, passed with no shell.
    EXPECT_EQ(started, (QStringList{"xdg-open /etc/motd", "/cfg/shortcuts/Dim everything at night; rm -rf ~"}));
}

TEST_F(DisplayEventsTest, TheShortcutProgramAndTheOpenedPathAreReallyStarted) {
    boot();
    const QString folder = dir.filePath(QStringLiteral("shortcuts"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString marks = dir.filePath(QStringLiteral("marks.txt"));
    // Writes a small shell script that appends one line to the marks file. The $ signs in the line
    // are expanded when the script runs, so they show what it was really given. A failed ASSERT
    // leaves only this lambda, not the test.
    const auto script = [&](const QString& path, const QString& line) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"%1\" >> '%2'\n").arg(line, marks).toUtf8());
        // Linux refuses to execute a file that is still open for writing, so it is closed before
        // it can be started.
        file.close();
        // Sets the owner's execute bit and leaves group and others without write access, which
        // would get the file refused.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    script(folder + QStringLiteral("/Lights down"), QStringLiteral("shortcut $# $0"));
    // A stand-in for the desktop's opener, found on PATH as the real one would be.
    script(bin + QStringLiteral("/xdg-open"), QStringLiteral("open $1"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + path);

    // An application given to open is started itself.
    const QString app = dir.filePath(QStringLiteral("some app"));
    script(app, QStringLiteral("app $#"));

    // Made without a recorder, so real processes are started.
    DisplayEvents events(*settings, folder);
    setRules({rule(Trigger::sleep, Kind::shortcut, "Lights down"), rule(Trigger::sleep, Kind::open, "/srv/notes.txt"),
              rule(Trigger::sleep, Kind::open, app.toStdString())});
    events.run(Trigger::sleep, std::nullopt);
    // Restored ahead of the ASSERT below, which can leave the test early and would otherwise pass
    // the changed PATH on to later tests.
    qputenv("PATH", path);

    // Gives an empty list while the file does not exist yet, so it can be polled from the start.
    const auto read = [&] {
        QFile file(marks);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList{};
    };
    // The programs run on their own after run() returns, so the test waits up to ten seconds for
    // all three lines and prints those that came if it fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read().size() == 3; }, 10000)) << read().join('|').toStdString();
    QStringList lines = read();
    lines.sort(); // they run side by side
    // "app 0" and "shortcut 0" show that no arguments were passed, $0 that the shortcut was
    // started by its full path, and $1 that xdg-open received the target.
    EXPECT_EQ(lines, (QStringList{"app 0", "open /srv/notes.txt", "shortcut 0 " + folder + "/Lights down"}));
}

} // namespace

namespace {

// A rule's file, or a folder on the way to it, that another user could change or put another
// file in place of is never started nor opened (the rules may have come in an imported
// archive); the log says why. The user's own files are, also in a sticky folder such as /tmp.
TEST_F(DisplayEventsTest, FilesAnotherUserCouldChangeAreNeverStarted) {
    // The test runs as uid 0, so owner 0 below means the user's own.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    boot();
    // Serves both as a foreign user id and as a foreign group id.
    constexpr uid_t kOther = 65534;
    const QString base = dir.filePath(QStringLiteral("trust"));
    // Makes base/folder/run with the given owners and modes and returns its path. The modes are
    // set with chmod because those given at creation depend on the umask. EXPECT is used since the
    // lambda returns a value.
    const auto make = [&](const QString& folder, mode_t folderMode, uid_t folderOwner, mode_t fileMode, uid_t fileOwner,
                          gid_t fileGroup = 0) {
        const QString path = base + '/' + folder;
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(path.toLocal8Bit().constData(), folderMode), 0);
        EXPECT_EQ(::chown(path.toLocal8Bit().constData(), folderOwner, 0), 0);
        const QString file = path + QStringLiteral("/run");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        EXPECT_EQ(::chown(file.toLocal8Bit().constData(), fileOwner, fileGroup), 0);
        EXPECT_EQ(::chmod(file.toLocal8Bit().constData(), fileMode), 0);
        return file;
    };
    ASSERT_TRUE(QDir().mkpath(base));
    ::chmod(base.toLocal8Bit().constData(), 0755);
    // The link sits in a folder with nothing wrong, so a refusal can only come from following it
    // to this file with mode 0666.
    const QString linkedFile = make(QStringLiteral("linked"), 0755, 0, 0666, 0);
    const QString link = base + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(linkedFile, link));

    struct Case {
        const char* what;
        QString path;
        const char* why; // nullptr: started
    };
    // Each case differs from the first in one respect. Mode 0757 lets others write, while 0775
    // lets the group write, and that group is the foreign one. The sticky folder passes because
    // there only a file's owner, the folder's owner or root may replace the file.
    const std::vector<Case> cases{
        {"the user's own", make(QStringLiteral("own"), 0755, 0, 0755, 0), nullptr},
        {"the user's own in a sticky folder all may write", make(QStringLiteral("sticky"), 01777, 0, 0755, 0), nullptr},
        {"others may write it", make(QStringLiteral("open"), 0755, 0, 0757, 0), "another user can write "},
        {"another group may write it", make(QStringLiteral("group"), 0755, 0, 0775, 0, kOther), "another user can write "},
        {"another user's", make(QStringLiteral("theirs"), 0755, 0, 0755, kOther), " belongs to another user"},
        {"in a folder all may write", make(QStringLiteral("shared"), 0777, 0, 0755, 0), "another user can write the folder "},
        {"in another user's folder", make(QStringLiteral("lent"), 0755, kOther, 0755, 0), " belongs to another user"},
        {"a link to a file others may write", link, "another user can write "},
    };
    DisplayEvents events(*settings, base + QStringLiteral("/sticky"), recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        // Taken anew for each case, so a refusal logged for an earlier one is not picked up.
        const auto logged = log::Store::shared().lastSequence();
        setRules({rule(Trigger::wake, Kind::open, c.path.toStdString())});
        events.run(Trigger::wake, std::nullopt);
        std::string refusal;
        for (const auto& entry : log::Store::shared().since(logged))
            if (entry.message.rfind("event open refused: ", 0) == 0) refusal = entry.message;
        if (!c.why) {
            // The file is executable, so it is started itself and not handed to xdg-open.
            EXPECT_EQ(started, QStringList{QDir::cleanPath(c.path)});
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_TRUE(started.isEmpty()) << started.join('|').toStdString();
            // If nothing was logged, refusal is empty and the search fails, so a silent refusal
            // does not pass.
            EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
        }
    }

    // A shortcut program is held to the same rule.
    started.clear();
    // Every folder made above holds a file called "run", so one rule serves both runners: it
    // starts from the sticky folder and is refused from the shared one.
    setRules({rule(Trigger::wake, Kind::shortcut, "run")});
    events.run(Trigger::wake, std::nullopt);
    EXPECT_EQ(started, QStringList{base + QStringLiteral("/sticky/run")});
    DisplayEvents sharedFolder(*settings, base + QStringLiteral("/shared"), recorder);
    started.clear();
    sharedFolder.run(Trigger::wake, std::nullopt);
    EXPECT_TRUE(started.isEmpty()) << started.join('|').toStdString();
}

} // namespace
