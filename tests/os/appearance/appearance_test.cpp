/*
 * Checks how dark mode is read, written and followed, using shell scripts in place of gsettings, a
 * portal played on a private D-Bus session bus, and the simulated appearance and colour profiles.
 * The desktop tests write an executable script into a temporary folder and hand its path to
 * DesktopAppearance through its options. Script and test then talk through small files in that
 * folder, such as recorded arguments, the stored scheme or a gate. Where one side polls for a
 * file's contents, the file is written under a temporary name and renamed, so it is seen whole.
 * The last two tests are a pair: one starts this same binary again, filtered to the other, and
 * kills it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/appearance/desktop_appearance.hpp"
#include "os/appearance/sim_appearance.hpp"
#include "os/bus/bus_link.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using namespace vistrel::os;

// POSIX leaves this declaration to the program. The last test copies the list to build its child's
// environment.
extern char** environ;

namespace {

QCoreApplication& app() {
    return vistrel::test::coreApplication("test_os_appearance");
}

// A stand-in gsettings: records its arguments, prints `answer` for "get", exits with `status`.
QString fakeGsettings(const QTemporaryDir& dir, const QString& answer, int status = 0) {
    // The name is fixed, so a second call with the same folder replaces the earlier script, answer
    // and status included.
    const QString path = dir.filePath("gsettings");
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // Each run overwrites `args`, so only the latest call can be checked. The status applies to
    // "get" as well, after the answer is printed: "'prefer-dark'" with status 1 prints a readable
    // value and still fails. The three-argument arg() fills its places in one pass, so a percent
    // sign in the path is not taken for a place of its own.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n"
                                "[ \"$1\" = get ] && echo \"%2\"\nexit %3\n")
                     .arg(dir.filePath("args"), answer, QString::number(status))
                     .toUtf8());
    // Closing writes out the buffer, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// One argument per line, in order. The list is empty if the script never ran, and empty arguments
// are dropped.
QStringList recordedArguments(const QTemporaryDir& dir) {
    QFile file(dir.filePath("args"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A stand-in gsettings that keeps the colour scheme in a file: "set" records its arguments
// and, unless `refusal` says how it fails, stores the value; "get" prints what is stored.
// Refusals: "warn" (exit 0 with dconf's warning, nothing stored, as without a session bus),
// "status" (exit 1), "forget" (exit 0, nothing stored: a store nobody else reads).
QString storingGsettings(const QTemporaryDir& dir, const QString& refusal = {}) {
    const QString path = dir.filePath("storing-gsettings");
    const QString state = dir.filePath("scheme");
    // A scheme left by an earlier script in the same folder would otherwise be read back; without
    // the file, "get" prints 'default'.
    QFile(state).remove();
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // "get" leaves before anything is recorded, so a read after a "set" does not overwrite the
    // arguments under test. In `set org.gnome.desktop.interface color-scheme prefer-dark` the
    // value is $4; it is stored bare and printed back in single quotes. An empty refusal matches
    // no case and falls through to the store.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "if [ \"$1\" = get ]; then echo \"'$(cat '%2' 2>/dev/null || echo default)'\"; exit 0; fi\n"
                                "printf '%s\\n' \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n"
                                "case '%3' in\n"
                                "  warn) echo '(process:1): dconf-WARNING **: 12:00:00.000: failed to commit changes to dconf: "
                                "Cannot autolaunch D-Bus without X11 $DISPLAY' >&2; exit 0;;\n"
                                "  status) echo 'No such key' >&2; exit 1;;\n"
                                "  forget) exit 0;;\n"
                                "esac\n"
                                "echo \"$4\" > '%2'\n")
                     .arg(dir.filePath("args"), state, refusal)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// With the portal off, the answer depends on the given program alone and not on the session the
// tests happen to run in.
DesktopAppearance::Options withoutPortal(QString gsettings) {
    DesktopAppearance::Options options;
    options.usePortal = false;
    options.gsettings = std::move(gsettings);
    return options;
}

// The portal's settings interface, answering color-scheme with `scheme`. An older portal
// has Read only (its answer wrapped in one more variant).
class FakePortal : public QObject {
    Q_OBJECT
public:
    // Read afresh at each request, so a test can change it between two calls without registering
    // the object again.
    uint scheme = 1;
    QVariant value(const QString& space, const QString& key) const {
        if (space == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QVariant::fromValue(scheme);
        // Other settings get an empty string and not a D-Bus error.
        return QVariant::fromValue(QString());
    }
};

// Qt exports an adaptor's public slots under the interface named in its class info. The adaptor
// must be made with new: it is a child of the portal object, which deletes it.
class OldPortalSettings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit OldPortalSettings(FakePortal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}
public slots:
    QDBusVariant Read(const QString& space, const QString& key) {
        // Two layers: for scheme 1 the reply is a variant holding a variant holding the unsigned
        // 1, so a reader has to unwrap twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(portal_->value(space, key))));
    }

private:
    // Not owned; this is also the parent, so it outlives the adaptor's use of it.
    FakePortal* portal_;
};

// Same interface name as the older one, but with ReadOne only. A reader that works with both has
// to try the other method when one is unknown.
class PortalSettings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit PortalSettings(FakePortal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}
public slots:
    QDBusVariant ReadOne(const QString& space, const QString& key) { return QDBusVariant(portal_->value(space, key)); }

private:
    FakePortal* portal_;
};

} // namespace

TEST(DesktopAppearance, ReadsGnomesColourSchemeWhereNoPortalAnswers) {
    app();
    QTemporaryDir dir;
    struct Case {
        QString answer;
        int status;
        std::optional<bool> dark;
    };
    // A new DesktopAppearance per case keeps an earlier answer from being remembered. The last two
    // cases must give no value: one scheme is unknown, the other is readable but came with a
    // failing exit status.
    for (const auto& c : {Case{"'prefer-dark'", 0, true}, Case{"'default'", 0, false}, Case{"'prefer-light'", 0, false},
                          Case{"'something-else'", 0, std::nullopt}, Case{"'prefer-dark'", 1, std::nullopt}}) {
        DesktopAppearance appearance(withoutPortal(fakeGsettings(dir, c.answer, c.status)));
        EXPECT_EQ(appearance.darkMode(), c.dark) << c.answer.toStdString() << " " << c.status;
    }
    // The script overwrites its record on each run, so this is the last case's call.
    EXPECT_EQ(recordedArguments(dir), (QStringList{"get", "org.gnome.desktop.interface", "color-scheme"}));
}

TEST(DesktopAppearance, AskingDoesNotWaitForTheDesktop) {
    app();
    QTemporaryDir dir;
    // A gsettings that answers only once the test lets it.
    const QString gate = dir.filePath("gate");
    const QString path = dir.filePath("slow-gsettings");
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The loop holds the answer back until the gate file exists, which makes the order of events
    // certain without relying on a fixed delay.
    script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.01; done\necho \"'prefer-dark'\"\n").arg(gate).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DesktopAppearance::Options options = withoutPortal(path);
    // Generous, so that the lookup is not given up while the test still holds the gate shut.
    options.timeout = std::chrono::seconds(20);
    DesktopAppearance appearance(options);

    // The outer optional tells whether the callback has run, the inner one what it was given; an
    // answer of "unknown" would otherwise look like no answer yet.
    std::optional<std::optional<bool>> answered;
    appearance.askDarkMode([&](std::optional<bool> dark) { answered = dark; });
    // Gives a callback that was queued too early the chance to run, so that the next check would
    // catch it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered) << "the desktop has not answered yet";
    // Opening for writing creates the file, and the script only tests that it exists. The
    // temporary QFile closes it at the end of the statement.
    QFile(gate).open(QIODevice::WriteOnly);
    // qWaitFor keeps processing events while it waits, so a callback delivered through the event
    // loop can arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 30000));
    EXPECT_EQ(answered, std::optional<std::optional<bool>>(true));
}

// While the desktop is followed, what it announced answers knownDarkMode() without another
// gsettings run; a line that says nothing readable, or not following, means asking again.
TEST(DesktopAppearance, TheLastAnnouncedValueAnswersWithoutAskingAgainWhileFollowing) {
    app();
    QTemporaryDir dir;
    const QString state = dir.filePath("scheme");
    const QString gets = dir.filePath("gets");
    const QString announce = dir.filePath("announce");
    const QString quit = dir.filePath("quit");
    // "get" prints the stored scheme and counts itself; "monitor" prints each line the test
    // puts into `announce`, as gsettings prints a change.
    const QString path = dir.filePath("following-gsettings");
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // A pending line is printed before `quit` is looked at, so an announcement is not lost when
    // both exist. "get" appends one x per run, which is what runs() counts.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "if [ \"$1\" = get ]; then echo x >> '%2'; echo \"'$(cat '%1')'\"; exit 0; fi\n"
                                "[ \"$1\" = monitor ] || exit 1\n"
                                "while :; do\n"
                                "  if [ -e '%3' ]; then cat '%3'; rm -f '%3'; fi\n"
                                "  if [ -e '%4' ]; then exit 0; fi\n"
                                "  sleep 0.01\n"
                                "done\n")
                     .arg(state, gets, announce, quit)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The assertion inside returns from the lambda only, not from the test.
    auto store = [&](const char* scheme) {
        QFile file(state);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(scheme);
    };
    // A missing file means "get" has not run yet and counts as 0.
    auto runs = [&] {
        QFile file(gets);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('x')) : 0;
    };
    store("default");

    DesktopAppearance appearance(withoutPortal(path));
    int changes = 0;
    ASSERT_TRUE(appearance.watch([&] { ++changes; }));
    // Following begins with one read in the background; what it answered is remembered.
    QThreadPool::globalInstance()->waitForDone();
    // The background read is finished by now; this delivers what it queued for this thread. Before
    // the wait it could find nothing to deliver.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(appearance.knownDarkMode(), std::optional<bool>(false));
    EXPECT_EQ(appearance.knownDarkMode(), std::optional<bool>(false));
    // Still the one read from the start of following, so both calls above were answered from
    // memory.
    EXPECT_EQ(runs(), 1);

    struct Case {
        const char* stored;
        const char* line;
        std::optional<bool> known;
        // The total since the test began, not the runs of this case: 1 is the read at the start,
        // and the unreadable line adds the second.
        int runsAfter;
    };
    // In the first three cases the count stays at 1, so the value must come from the line itself.
    // Before the fourth the known value is false, so true can only come from reading the stored
    // scheme again.
    for (const Case& c : {Case{"prefer-dark", "color-scheme: 'prefer-dark'\n", true, 1},
                          Case{"default", "color-scheme: 'default'\n", false, 1},
                          Case{"prefer-light", "color-scheme: 'prefer-light'\n", false, 1},
                          // Unreadable: the desktop is asked what holds.
                          Case{"prefer-dark", "color-scheme: @ms nothing\n", true, 2}}) {
        // The stand-in removes a line after printing it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(announce); }, 10000));
        // Stored before the line is announced, so that a read set off by the line finds the new
        // scheme.
        store(c.stored);
        // Taken before the line is published; afterwards the callback might already have been
        // counted.
        const int before = changes;
        QFile line(announce + QStringLiteral(".tmp"));
        ASSERT_TRUE(line.open(QIODevice::WriteOnly));
        line.write(c.line);
        line.close();
        // The script sees either no file or the whole line. QFile::rename does not replace an
        // existing file, hence the wait above for the previous line to be gone.
        ASSERT_TRUE(line.rename(announce));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > before; }, 10000)) << c.line;
        EXPECT_EQ(appearance.knownDarkMode(), c.known) << c.line;
        EXPECT_EQ(runs(), c.runsAfter) << c.line;
    }

    // The monitor ends (killed, crashed): what it said last may be out of date, so the
    // desktop is asked again.
    store("default");
    // The last known value is true and the store now says default, so false below proves a new
    // read.
    QFile(quit).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.knownDarkMode() == std::optional<bool>(false); }, 10000))
        << "a monitor that ended is not taken at its word";
    // The number of reads during the wait depends on when the monitor's end is noticed, so the
    // total is taken here and the checks below count from it.
    const int afterEnd = runs();
    EXPECT_GT(afterEnd, 2);

    // Not following any more: nothing tells us of a change, so each call asks.
    ASSERT_TRUE(appearance.watch({}));
    EXPECT_EQ(appearance.knownDarkMode(), std::optional<bool>(false));
    EXPECT_EQ(appearance.knownDarkMode(), std::optional<bool>(false));
    EXPECT_EQ(runs(), afterEnd + 2) << "not following: each call asks";
}

TEST(DesktopAppearance, WritesThroughGsettingsWithAnArgumentVector) {
    app();
    QTemporaryDir dir;
    DesktopAppearance appearance(withoutPortal(storingGsettings(dir)));
    ASSERT_TRUE(appearance.setDarkMode(true));
    // The value goes out bare, while "get" prints it in quotes. The schema, key and value are
    // separate arguments.
    EXPECT_EQ(recordedArguments(dir), (QStringList{"set", "org.gnome.desktop.interface", "color-scheme", "prefer-dark"}));
    EXPECT_EQ(appearance.darkMode(), true);

    // Without this, the record of the first change would still be there if the second never ran
    // the script.
    QFile::remove(dir.filePath("args"));
    ASSERT_TRUE(appearance.setDarkMode(false));
    // Turning dark mode off writes "default", not "prefer-light".
    EXPECT_EQ(recordedArguments(dir), (QStringList{"set", "org.gnome.desktop.interface", "color-scheme", "default"}));
    EXPECT_EQ(appearance.darkMode(), false);
}

// gsettings answers 0 also where its store did not take the value (no session bus for
// dconf, a memory store): none of these counts as done.
TEST(DesktopAppearance, AChangeTheDesktopRefusedIsNotReportedAsDone) {
    app();
    // "forget" exits with 0 and prints nothing, so that refusal shows only when the value is read
    // back.
    for (const QString refusal : {"warn", "status", "forget"}) {
        QTemporaryDir dir;
        DesktopAppearance appearance(withoutPortal(storingGsettings(dir, refusal)));
        EXPECT_FALSE(appearance.setDarkMode(true)) << refusal.toStdString();
        // The change was attempted; the failure comes from the outcome, not from skipping the
        // call.
        EXPECT_EQ(recordedArguments(dir), (QStringList{"set", "org.gnome.desktop.interface", "color-scheme", "prefer-dark"}))
            << refusal.toStdString();
        EXPECT_EQ(appearance.darkMode(), false) << refusal.toStdString();
    }
}

TEST(DesktopAppearance, IsUnavailableWhereNeitherAnswers) {
    app();
    QTemporaryDir dir;
    // No program at all, a path where no file exists, and a bare name that has to be searched for.
    for (const QString& program : {QString(), dir.filePath("missing"), QStringLiteral("vistrel-no-such-gsettings")}) {
        DesktopAppearance appearance(withoutPortal(program));
        EXPECT_EQ(appearance.darkMode(), std::nullopt);
        EXPECT_FALSE(appearance.setDarkMode(true));
    }
}

// On a private session bus of its own, with the portal played by this process.
TEST(DesktopAppearance, ReadsThePortalsColourScheme) {
    app();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    // The daemon prints its address once it is listening, so output to read also means the bus is
    // ready.
    if (!daemon.waitForStarted(3000) || !daemon.waitForReadyRead(3000)) GTEST_SKIP() << "no dbus-daemon";
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    // Qt opens the session bus at the first call and then keeps the connection, so the address has
    // to be in the environment before this line.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());

    QTemporaryDir dir;
    DesktopAppearance::Options options;
    // Answers light, the opposite of the portal's scheme 1, so the two sources can be told apart.
    options.gsettings = fakeGsettings(dir, "'default'");
    BusLink link(address.toStdString(), [] { return QDBusConnection::sessionBus(); });
    // Only a pointer is passed; the link is declared before the appearance and is therefore
    // destroyed after it.
    options.sessionBus = &link;
    DesktopAppearance appearance(options);
    EXPECT_EQ(appearance.portalDarkMode(), std::nullopt) << "not asked before the link is started";
    link.start();
    // Waits for any outcome, a failed connection included; the next line then requires success.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() != BusLink::State::waiting; }, 60000));
    ASSERT_TRUE(link.isConnected());
    EXPECT_EQ(appearance.portalDarkMode(), std::nullopt); // no portal yet: gsettings answers
    EXPECT_EQ(appearance.darkMode(), std::optional<bool>(false));

    FakePortal current, old;
    new PortalSettings(&current);
    new OldPortalSettings(&old);
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // Both portals take the same path in turn, first the one with ReadOne, then the one with Read.
    for (FakePortal* portal : {&current, &old}) {
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal));
        portal->scheme = 1;
        // True can only come from the portal, since gsettings says 'default' here. Schemes 2 and 0
        // below both count as not dark.
        EXPECT_EQ(appearance.darkMode(), std::optional<bool>(true)) << (portal == &old);
        portal->scheme = 2;
        EXPECT_EQ(appearance.darkMode(), std::optional<bool>(false)) << (portal == &old);
        portal->scheme = 0;
        EXPECT_EQ(appearance.darkMode(), std::optional<bool>(false)) << (portal == &old);
        // Frees the path; registering the second portal on one still in use would fail.
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    daemon.terminate();
    daemon.waitForFinished(3000);
}

// Walks one simulated machine through changes by the program, changes by control commands and the
// loss of a display, and checks which of them reach the machine's change log.
TEST(SimAppearance, RecordsTheProgramsChangesAndAnswersItsControlCommands) {
    auto machine = sim::Machine::create(sim::defaultRig());
    auto appearance = std::make_shared<sim::SimAppearance>(machine, false);
    auto profiles = std::make_shared<sim::SimColorProfiles>(machine);
    sim::ControlCommands commands;
    sim::addAppearanceCommands(commands, appearance, profiles);

    EXPECT_TRUE(appearance->setDarkMode(true));
    EXPECT_TRUE(profiles->setCustomProfile(2, profiles->profiles()[0].path));
    // There is no display 99. The refused call must leave no entry, so the log below holds two
    // changes, not three.
    EXPECT_FALSE(profiles->setCustomProfile(99, profiles->profiles()[0].path));
    const auto log = machine->changes();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].operation, "darkMode");
    EXPECT_EQ(log[1].operation, "colorProfile");
    EXPECT_EQ(log[1].display, 2u);

    auto reply = commands.run({{"command", "appearance"}});
    EXPECT_EQ(reply["dark"], true);
    // The profiles are keyed by display number written as text, because JSON object keys are
    // strings.
    EXPECT_EQ(reply["profiles"]["2"], profiles->profiles()[0].path);
    // A null makes the setting unavailable, which is different from false: reading then gives no
    // value and writing fails.
    reply = commands.run({{"command", "darkMode"}, {"dark", nullptr}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(appearance->darkMode(), std::nullopt);
    EXPECT_FALSE(appearance->setDarkMode(true)); // unavailable now
    // Only true, false and null are used as values here; a string must be answered with an error.
    reply = commands.run({{"command", "darkMode"}, {"dark", "yes"}});
    EXPECT_EQ(reply["ok"], false);
    // Still the two entries from the start: the refused setDarkMode above left none either.
    EXPECT_EQ(machine->changes().size(), 2u); // control commands are not the program's changes

    ASSERT_TRUE(machine->unplug(2));
    // Unplugging display 2 drops the profile chosen for it.
    EXPECT_EQ(profiles->customProfile(2), std::nullopt);
}

TEST(SimAppearance, MakesBothSidesForAProgramOnTheMachine) {
    auto machine = sim::Machine::create(sim::defaultRig());
    sim::ControlCommands commands;
    const auto sides = sim::makeSimAppearance(machine, commands);
    ASSERT_TRUE(sides.appearance);
    ASSERT_TRUE(sides.profiles);
    EXPECT_EQ(sides.appearance->darkMode(), std::optional<bool>(false));
    EXPECT_TRUE(commands.contains("darkMode"));
    // The command changes the same object that was handed back, so the program's side sees it at
    // once.
    EXPECT_EQ(commands.run({{"command", "darkMode"}, {"dark", true}})["ok"], true);
    EXPECT_EQ(sides.appearance->darkMode(), std::optional<bool>(true));
}

#include "appearance_test.moc"

// Run by the test below in a process of its own: follows the desktop through a stand-in
// gsettings, then waits to be killed.
TEST(DesktopAppearance, FollowingChild) {
    // An ordinary run of the whole suite does not set the variable and skips here; without that it
    // would hang in the endless loop below.
    const char* pidFile = std::getenv("VISTREL_MONITOR_PID_FILE");
    if (!pidFile) GTEST_SKIP() << "only run as the child of MonitorEndsWithAProgramThatIsKilled";
    app();
    // The script goes into the parent's temporary folder. This process is killed, so a
    // QTemporaryDir of its own would never be removed.
    const QString folder = QFileInfo(QString::fromLocal8Bit(pidFile)).absolutePath();
    const QString path = folder + QStringLiteral("/monitoring-gsettings");
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // exec keeps the process number, so the number written from $$ is that of the long sleep
    // itself. Calls other than "monitor" fail.
    script.write(QStringLiteral("#!/bin/sh\n[ \"$1\" = monitor ] || exit 1\n"
                                "echo $$ > '%1.tmp'\nmv '%1.tmp' '%1'\nexec sleep 600\n")
                     .arg(QString::fromLocal8Bit(pidFile))
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DesktopAppearance appearance(withoutPortal(path));
    ASSERT_TRUE(appearance.watch([] {}));
    // pause() returns after a handled signal, hence the loop. The appearance stays alive and
    // following until the kill.
    for (;;) ::pause();
}

TEST(DesktopAppearance, MonitorEndsWithAProgramThatIsKilled) {
    QTemporaryDir dir;
    const std::string pidFile = dir.filePath("monitor.pid").toStdString();
    // Orphans of the child come to this process, so the monitor's end can be waited for here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string self(4096, '\0');
    // readlink() writes no terminator and returns the length, so the string is cut to it. The path
    // leads to the running binary whatever the working directory.
    self.resize(static_cast<std::size_t>(::readlink("/proc/self/exe", self.data(), self.size())));
    std::string filter = "--gtest_filter=DesktopAppearance.FollowingChild";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> environment{"VISTREL_MONITOR_PID_FILE=" + pidFile};
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete; a growing vector moves its strings and
    // would leave earlier pointers dangling.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // Sends the child's test output to /dev/null, so it does not mix with this run's. Its error
    // output stays visible.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns the error number itself, not -1, so 0 is the only success.
    const int spawned = ::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);

    QFile file(QString::fromStdString(pidFile));
    // One limit of 60 seconds shared by both waits, for the monitor's start and for its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!file.exists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the monitor never started";
    const pid_t monitor = static_cast<pid_t>(file.readAll().trimmed().toInt());
    // toInt() gives 0 for unreadable text, and kill() and waitpid() take 0 to mean the whole
    // process group.
    ASSERT_GT(monitor, 0);

    ::kill(child, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so no destructor or handler in the child can end the monitor. Once
    // the child is collected here, its orphans already belong to this process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
        // Gives 0 while the monitor still runs, its number once it has ended, and -1 on an error,
        // which also ends the loop.
        ended = ::waitpid(monitor, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Clean-up comes before the assertion, which would leave the test at once and the monitor
    // sleeping for up to ten minutes. `ended` stays 0, so the assertion still fails.
    if (ended == 0) ::kill(monitor, SIGKILL), ::waitpid(monitor, &status, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(ended, monitor) << "gsettings monitor outlived the program";
    // The signal tells how it ended: SIGTERM means it was told to stop, not that it ran out or was
    // killed by the clean-up above.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}
