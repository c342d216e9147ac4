// The real executable on the simulated machine, driven through the command socket, the
// command-line client, HTTP and links.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>


#include <csignal>

#include "tests/e2e/harness.hpp"
#include "tests/services/automation/support.hpp"

namespace vistrel::e2e {
namespace {

// Each test builds its machine in the same order: createDatabase, then storeSetting for what it
// needs switched on, then an Instance started on that home. The settings go in before the start,
// so the application comes up with them already in its database.
class AutomationEndToEnd : public ::testing::Test {
protected:
    // Runs once, ahead of the first test and so before freePort() or anything else here uses a Qt
    // class.
    static void SetUpTestSuite() { vistrel::testing::ensureApplication(); }



    // The list is taken by value, so the prepend stays local. client({"get"}) runs `display get`;
    // client({}) runs a lone `display`, which is how the usage text is reached.
    Finished client(QStringList words) {
        words.prepend(QStringLiteral("display"));
        return runToEnd(home, words);
    }

    // gtest makes a new fixture object for each test, so no database or socket folder carries over
    // from one to the next. As a member it also outlives the Instance that a test body builds from
    // it.
    Home home;
};

// Listening on port 0 makes the system choose a free port. The probe closes on return, which
// releases the number so that the application can bind it.
std::uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// Spells out a whole response, header order included, because the tests compare complete strings
// with it. Content-Length counts the bytes of the body: "not found\n" gives 10.
std::string http(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

TEST_F(AutomationEndToEnd, ClientGetsTheReportAndErrorsGoToStandardError) {
    ASSERT_EQ(createDatabase(home), "");
    // This setting is what opens the command socket. HttpAnswersByTheToken leaves it out and
    // expects no socket file.
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    const QString socketPath = home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock");
    struct stat st {};
    ASSERT_EQ(::stat(socketPath.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type bits that st_mode also carries. 0600 leaves reading and writing
    // to the owner alone, so other users cannot send commands.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Finished get = client({QStringLiteral("get")});
    EXPECT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_EQ(get.err, QString());
    // The last argument turns exceptions off: bad JSON gives a discarded value, is_object() is
    // false for it, and the assertion can then print what the client wrote.
    auto report = nlohmann::json::parse(get.out.toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << get.out.toStdString();
    ASSERT_TRUE(report["displays"].is_array());
    EXPECT_GE(report["displays"].size(), 1u);
    for (const auto& d : report["displays"]) {
        for (const char* key : {"name", "key", "kind", "main", "rotation", "resolution", "hidpi", "refresh"})
            EXPECT_TRUE(d.contains(key)) << key << d.dump();
    }
    // The next command addresses display=main and expects this name in its error, so the check
    // also relies on the report listing the main display first.
    const std::string mainName = report["displays"][0]["name"].get<std::string>();

    const Finished noMode = client({QStringLiteral("set"), QStringLiteral("display=main"), QStringLiteral("resolution=1234x567")});
    EXPECT_EQ(noMode.exitCode, 1);
    EXPECT_EQ(noMode.err.toStdString(), mainName + " has no 1234x567 mode\n");

    // The argument splits at its first equals sign: the name is vcp and the value is 0xE0=1. Only
    // displays_automation was stored above, so risky settings are at their default and the write
    // is refused even for display=all.
    const Finished risky = client({QStringLiteral("set"), QStringLiteral("display=all"), QStringLiteral("vcp=0xE0=1")});
    EXPECT_EQ(risky.exitCode, 1);
    EXPECT_EQ(risky.err, QStringLiteral("writing any VCP code is a risky setting, off in Vistrel\n"));
    EXPECT_TRUE(get.out.endsWith(QStringLiteral("}\n")));

    const Finished wrong = client({QStringLiteral("jump")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, QString());
    EXPECT_EQ(wrong.err, QStringLiteral("unknown command \"jump\": use get, set, toggle or perform\n"));

    const Finished bare = client({});
    EXPECT_EQ(bare.exitCode, 1);
    // The usage text holds an ellipsis, which is not ASCII, so the literal is decoded as UTF-8
    // before the comparison.
    EXPECT_EQ(bare.err, QString::fromUtf8("usage: display get|set|toggle|perform [display=\u2026] [name=value\u2026]\n"));

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

// The command lines of the README's Commands section, without their comments.
std::vector<QString> readmeExamples() {
    QFile file(QStringLiteral(VISTREL_SOURCE_DIR "/README.md"));
    // An unreadable README gives an empty list, which the caller's minimum of five examples turns
    // into a failure.
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<QString> lines;
    bool inSection = false;
    const QString prefix = QStringLiteral("    vistrel display ");
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Any second-level heading decides anew whether the lines after it count. A "### " heading
        // does not match, as its third character is not a blank, so subsections stay within
        // Commands.
        if (line.startsWith(QStringLiteral("## "))) inSection = line == QStringLiteral("## Commands");
        if (!inSection || !line.startsWith(prefix)) continue;
        QString text = line.mid(prefix.size());
        // Two blanks before the hash mark a comment: `get  # all` becomes `get`, while a hash
        // after a single blank stays part of the command.
        if (const auto hash = text.indexOf(QStringLiteral("  #")); hash >= 0) text.truncate(hash);
        lines.push_back(text.trimmed());
    }
    return lines;
}

// Words as a shell splits them: blanks separate, double quotes group.
QStringList shellWords(const QString& text) {
    QStringList words;
    QString word;
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"') {
            // A quote changes the mode without ending the word or being added to it: `set
            // name="Left Screen" main=on` gives set, name=Left Screen and main=on.
            quoted = !quoted;
        } else if (c == u' ' && !quoted) {
            // Blanks in a row leave word empty, so they add nothing to the list.
            if (!word.isEmpty()) words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it and is added here.
    if (!word.isEmpty()) words << word;
    return words;
}

TEST_F(AutomationEndToEnd, TheReadmeExamplesWork) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const auto examples = readmeExamples();
    // Without a lower bound, a renamed section would give no examples and the loop below would
    // pass without running anything.
    ASSERT_GE(examples.size(), 5u) << "the README's Commands section lists its examples";

    const Finished get = client({QStringLiteral("get"), QStringLiteral("display=all")});
    auto report = nlohmann::json::parse(get.out.toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << get.out.toStdString();
    // The name and key of an external display with a 1920x1080 mode, for the examples that
    // ask for them.
    QString name;
    QString key;
    // There is no break, so with several external displays the last one listed supplies both name
    // and key.
    for (const auto& d : report["displays"]) {
        if (d["kind"] != "external") continue;
        name = QString::fromStdString(d["name"].get<std::string>());
        key = QString::fromStdString(d["key"].get<std::string>());
    }
    ASSERT_FALSE(key.isEmpty());

    // The loop takes a copy because the placeholders are replaced in place. That happens before
    // shellWords() splits the line, so a name with blanks stays one word where the README quotes
    // it. The examples share one running instance, and what one changes is still there for the
    // next.
    for (QString line : examples) {
        line.replace(QStringLiteral("<a name from get>"), name).replace(QStringLiteral("<a key from get>"), key);
        SCOPED_TRACE(line.toStdString());
        const Finished run = client(shellWords(line));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(AutomationEndToEnd, HttpAnswersByTheToken) {
    ASSERT_EQ(createDatabase(home), "");
    const std::uint16_t port = freePort();
    storeSetting(home, "displays_http_enabled", "1");
    storeSetting(home, "displays_http_port", std::to_string(port));
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    // Without a Secret Service the token lives in a private file of the data folder.
    const QString tokenPath = home.dataFolder() + QStringLiteral("/http-token");
    QFile file(tokenPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << app.log().toStdString();
    // Trimming takes off a line end, which would otherwise break the header built from the token
    // and the length check.
    const std::string token = file.readAll().trimmed().toStdString();
    ASSERT_EQ(token.size(), 64u);
    struct stat st {};
    ASSERT_EQ(::stat(tokenPath.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(app.log().contains(QString::fromStdString(token)));

    auto ask = [&](const std::string& request) {
        return vistrel::testing::tcpExchange(port, {{request}}, false);
    };
    // The line brings its own CRLF, so a request needs just one more to end its head.
    const std::string bearer = "Authorization: Bearer " + token + "\r\n";
    const std::string ok = ask("GET /display/get HTTP/1.1\r\n" + bearer + "\r\n");
    EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ")) << ok;
    // The four characters skipped are the blank line between head and body. The length of what
    // follows is then held against the Content-Length sent.
    const auto body = ok.substr(ok.find("\r\n\r\n") + 4);
    EXPECT_NE(ok.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(nlohmann::json::parse(body, nullptr, false).is_object());

    EXPECT_EQ(ask("GET /display/jump HTTP/1.1\r\n" + bearer + "\r\n"),
              http("400 Bad Request", "text/plain", "unknown command \"jump\": use get, set, toggle or perform\n"));
    EXPECT_EQ(ask("GET /display/get HTTP/1.1\r\nAuthorization: Bearer nope\r\n\r\n"),
              http("401 Unauthorized", "text/plain", "a valid token is required\n"));
    // No token is sent here, yet the answer is 404 and not 401: an unknown path is turned down as
    // such whether or not the caller is authorised.
    EXPECT_EQ(ask("GET /elsewhere HTTP/1.1\r\n\r\n"), http("404 Not Found", "text/plain", "not found\n"));

    // Automation is off: no socket file, and the client says so.
    const Finished off = client({QStringLiteral("get")});
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_EQ(off.err, QStringLiteral("Vistrel isn't running, or commands are turned off in Automation.\n"));
    EXPECT_FALSE(QFile::exists(home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock")));

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(AutomationEndToEnd, ALinkRunsACommand) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    // The link is the only argument of a second process. That process just passes it on; the log
    // lines awaited below come from the first one, which carries the command out.
    const Finished second = runToEnd(home, {QStringLiteral("vistrel://display/perform?panic&display=all")});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("command perform for"))) << app.log().toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panic: dropping everything applied to displays"))) << app.log().toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace vistrel::e2e

namespace vistrel::e2e {

TEST_F(AutomationEndToEnd, ASecondStartNeverTakesTheSocketsOfTheRunningOne) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const std::string commandSocket = (home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock")).toStdString();
    const std::string instanceSocket = (home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.instance.sock")).toStdString();
    struct stat before {};
    ASSERT_EQ(::stat(commandSocket.c_str(), &before), 0);

    // The instance socket swamped by idle connections: a second start hands over or is
    // told the running one is busy, and leaves either way instead of starting beside it
    // (a second copy would run on and be killed at the time limit).
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(vistrel::testing::connectOnly(instanceSocket));
    const Finished swamped = runToEnd(home, {QStringLiteral("vistrel://display/get")});
    EXPECT_FALSE(swamped.crashed);
    EXPECT_TRUE(swamped.exitCode == 0 || swamped.exitCode == 1) << swamped.err.toStdString();
    // The idle connections must be gone before the next start, which is expected to get through
    // and exit with 0. A failed connect left a negative number, which is not closed.
    for (int fd : idle)
        if (fd >= 0) ::close(fd);

    // An ordinary second start hands over and leaves.
    const Finished second = runToEnd(home, {});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();

    // The first instance still owns both names and answers.
    struct stat after {};
    ASSERT_EQ(::stat(commandSocket.c_str(), &after), 0);
    // Binding the path anew would create a new file, so an unchanged inode shows that the later
    // starts left the socket in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    const Finished get = client({QStringLiteral("get")});
    EXPECT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(AutomationEndToEnd, ALinkOpenedWithoutADisplayReachesTheRunningCopy) {
    // Opened from a terminal or a service with no X display: handing a link over needs no
    // display, only starting the application does.
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    // The variables are removed from a copy, and runProgram() takes it directly. QT_QPA_PLATFORM
    // goes too, since it could name a platform that works without a display and hide the case
    // under test.
    QProcessEnvironment bare = home.environment();
    bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bare.remove(QStringLiteral("DISPLAY"));
    bare.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Finished second =
        runProgram(executable(), {QStringLiteral("vistrel://display/perform?panic&display=all")}, bare);
    EXPECT_FALSE(second.crashed) << second.err.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("panic: dropping everything applied to displays"))) << app.log().toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace vistrel::e2e
