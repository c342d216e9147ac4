/*
 * Checks when an automation token is made, kept, replaced or withheld, with a primary and a
 * fallback store handed to AutomationToken. A scripted store gives the answers and counts the
 * calls; the file and keychain stores come in where permissions or the session bus matter. Several
 * tests change a store's answer and ask the same token object again, so a failure must not stick.
 * The log store is shared by the process, so a test that reads it first notes the last sequence
 * number and looks only at later entries.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "services/automation/automation_token.hpp"
#include "tests/services/automation/support.hpp"
#include "tests/support/test_buses.hpp"

using namespace vistrel;

namespace {

// By default nothing is stored and writes succeed. A test scripts `next` and `writeStatus` to play
// a store that fails, waits or is missing.
struct FakeStore : SecretStore {
    Read next{Status::notFound, {}};
    Status writeStatus = Status::found;
    int reads = 0, writes = 0, removes = 0;
    std::string stored;
    Read read() override {
        ++reads;
        // The secret comes from `stored`, not from `next`, so a test can set `stored` first,
        // script a failure, and later switch the status to found with an empty secret to get the
        // stored one back.
        if (next.status == Status::found) return {Status::found, stored};
        return next;
    }
    Status write(const std::string& secret) override {
        ++writes;
        // Only a successful write changes what later reads return; a refused one is counted and
        // leaves the store as it was.
        if (writeStatus == Status::found) {
            stored = secret;
            next = {Status::found, secret};
        }
        return writeStatus;
    }
    void remove() override {
        ++removes;
        // Only a found secret becomes not found. A store scripted as failed, waiting or
        // unavailable stays so after a removal.
        if (next.status == Status::found) next = {Status::notFound, {}};
        stored.clear();
    }
};

// 64 lower-case hex digits, which is 32 bytes; an upper-case digit or a trailing newline fails.
bool isToken(const std::string& t) {
    return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

TEST(AutomationToken, MadeOnlyWhenNoneIsStored) {
    vistrel::testing::ensureApplication();
    // The token object owns both stores through its unique_ptrs. The raw pointers are for looking
    // inside and are valid only while it lives.
    auto* primary = new FakeStore;
    auto* fallback = new FakeStore;
    AutomationToken token{std::unique_ptr<SecretStore>(primary), std::unique_ptr<SecretStore>(fallback)};

    const std::string first = token.current();
    EXPECT_TRUE(isToken(first));
    EXPECT_EQ(primary->stored, first);
    // The first call wrote the token, which turned the fake's answer to found, so the second call
    // must read it back instead of making another.
    EXPECT_EQ(token.current(), first);

    const std::string second = token.renew();
    EXPECT_TRUE(isToken(second));
    EXPECT_NE(second, first);
    EXPECT_EQ(token.current(), second);
    EXPECT_EQ(primary->stored, second);
}

TEST(AutomationToken, AFailedReadNeverReplacesTheToken) {
    vistrel::testing::ensureApplication();
    const auto before = log::Store::shared().lastSequence();
    auto* primary = new FakeStore;
    auto* fallback = new FakeStore;
    primary->stored = std::string(64, 'a');
    // A failed read differs from notFound: a token may exist that cannot be seen now, so making a
    // new one would overwrite the 64 letters stored above.
    primary->next = {SecretStore::Status::failed, {}};
    AutomationToken token{std::unique_ptr<SecretStore>(primary), std::unique_ptr<SecretStore>(fallback)};
    EXPECT_EQ(token.current(), "");
    EXPECT_EQ(primary->writes + fallback->writes, 0);
    EXPECT_EQ(primary->removes, 0);
    // Once the store answers again, the user's token is back.
    primary->next = {SecretStore::Status::found, {}};
    EXPECT_EQ(token.current(), std::string(64, 'a'));
    // The token must not appear in a log message even when reading it goes wrong.
    for (const auto& entry : log::Store::shared().since(before))
        EXPECT_EQ(entry.message.find(std::string(64, 'a')), std::string::npos) << "the token reached the log";
}

TEST(AutomationToken, NothingIsDecidedWhileTheSecretStoreCannotBeAskedYet) {
    vistrel::testing::ensureApplication();
    const auto before = log::Store::shared().lastSequence();
    auto* primary = new FakeStore;
    auto* fallback = new FakeStore;
    primary->stored = std::string(64, 'b');
    primary->next = {SecretStore::Status::waiting, {}};
    AutomationToken token{std::unique_ptr<SecretStore>(primary), std::unique_ptr<SecretStore>(fallback)};
    EXPECT_EQ(token.current(), "") << "nothing is authorized meanwhile";
    EXPECT_EQ(token.place(), AutomationToken::Place::nowhere);
    // The sum is 0 only if each count is 0, as none of them can be negative. The fallback is not
    // even read.
    EXPECT_EQ(fallback->reads + fallback->writes + primary->writes + primary->removes, 0)
        << "no token is made, and the file is not used in the store's place";
    for (const auto& entry : log::Store::shared().since(before)) {
        EXPECT_NE(entry.level, log::Level::error) << entry.message;
    }
    // Once the store can be asked, the user's token is there.
    primary->next = {SecretStore::Status::found, {}};
    EXPECT_EQ(token.current(), std::string(64, 'b'));
    EXPECT_EQ(token.place(), AutomationToken::Place::secretStore);
}

// The keychain is asked only on a session bus that is there: it waits while the bus is
// looked for (a bus that never answers, here) and is unavailable without one.
TEST(AutomationToken, TheKeychainIsNotAskedBeforeTheSessionBusIsThere) {
    vistrel::testing::ensureApplication();
    // Without an address there is no bus to look for, so the keychain store answers unavailable
    // for reads and writes alike.
    os::BusLink none(std::nullopt, [] { return QDBusConnection::sessionBus(); });
    none.start();
    auto absent = makeKeychainStore(none);
    EXPECT_EQ(absent->read().status, SecretStore::Status::unavailable);
    EXPECT_EQ(absent->write("x"), SecretStore::Status::unavailable);

    test::SilentBus silent;
    ASSERT_FALSE(silent.address().isEmpty());
    os::BusLink hanging(silent.address().toStdString(), [] { return QDBusConnection::sessionBus(); },
                        std::chrono::milliseconds(500));
    hanging.start();
    auto waiting = makeKeychainStore(hanging);
    // The link gives up after 500 ms, which may already have passed on a slow machine, so the
    // waiting answers are checked only while it still waits.
    if (hanging.state() == os::BusLink::State::waiting) {
        EXPECT_EQ(waiting->read().status, SecretStore::Status::waiting);
        EXPECT_EQ(waiting->write("x"), SecretStore::Status::waiting);
    }
    QElapsedTimer waited;
    waited.start();
    // The event loop has to run for the link to notice its timeout. The 60 seconds only keep a
    // broken link from hanging the test.
    while (hanging.state() == os::BusLink::State::waiting && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(hanging.state(), os::BusLink::State::absent);
    // The same store object now answers differently, so it must look at the link's state at each
    // call and not once when it is made.
    EXPECT_EQ(waiting->read().status, SecretStore::Status::unavailable);
}

TEST(AutomationToken, FallsBackToTheFileWithoutASecretService) {
    vistrel::testing::ensureApplication();
    QTemporaryDir home;
    const std::string folder = home.filePath("data/com.qelvora.vistrel").toStdString();
    const std::string file = folder + "/http-token";
    auto* primary = new FakeStore;
    primary->next = {SecretStore::Status::unavailable, {}};
    // The fake accepts writes by default, so refusing the read alone would still leave it able to
    // take the new token.
    primary->writeStatus = SecretStore::Status::unavailable;
    AutomationToken token{std::unique_ptr<SecretStore>(primary), makeFileStore(file)};
    const std::string made = token.current();
    ASSERT_TRUE(isToken(made));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. The test never creates the
    // folder, so the file store makes it, and with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second process reads the same token back.
    auto* again = new FakeStore;
    again->next = {SecretStore::Status::unavailable, {}};
    AutomationToken reader{std::unique_ptr<SecretStore>(again), makeFileStore(file)};
    EXPECT_EQ(reader.current(), made);

    // A file others could read is not trusted, and not replaced either.
    ::chmod(file.c_str(), 0644);
    auto* third = new FakeStore;
    third->next = {SecretStore::Status::unavailable, {}};
    AutomationToken wary{std::unique_ptr<SecretStore>(third), makeFileStore(file)};
    const auto beforeRequests = log::Store::shared().lastSequence();
    // Fifty requests stand for a client that keeps asking; each gets an empty token.
    for (int request = 0; request < 50; ++request) EXPECT_EQ(wary.current(), "");
    // Every request asks for the token; the failure is logged once, with its reason.
    auto errors = [&](std::uint64_t after) {
        std::vector<std::string> lines;
        for (const auto& entry : log::Store::shared().since(after))
            if (entry.level == log::Level::error) lines.push_back(entry.message);
        return lines;
    };
    // Comparing the whole list checks the count and the text together: a second error line, even
    // an equal one, would fail.
    EXPECT_EQ(errors(beforeRequests),
              std::vector<std::string>{"HTTP token could not be read: token file is not private to this user; it is not used"});
    // Once the file is private again, the token is back.
    ::chmod(file.c_str(), 0600);
    // The same object reads the file again after its earlier failures; the refusal lasts only as
    // long as the open permissions.
    EXPECT_EQ(wary.current(), made);
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, made);
}

TEST(AutomationToken, SaysWhyThereIsNoTokenUntilOneIsHad) {
    vistrel::testing::ensureApplication();
    QTemporaryDir home;
    const std::string folder = home.filePath("data").toStdString();
    const std::string file = folder + "/http-token";
    // mkdir applies the umask; the usual 022 leaves 0755 whole, so others can open the folder.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Makes a new store at each call, because every token takes ownership of the one it is given.
    auto unavailable = [] {
        auto* store = new FakeStore;
        store->next = {SecretStore::Status::unavailable, {}};
        store->writeStatus = SecretStore::Status::unavailable;
        return std::unique_ptr<SecretStore>(store);
    };

    // A data folder others can open: nothing is written there, and the reason is kept.
    AutomationToken token{unavailable(), makeFileStore(file)};
    EXPECT_EQ(token.problem(), std::nullopt) << "nothing asked yet";
    EXPECT_EQ(token.current(), "");
    // The problem names the folder, not the file: the folder is what has to be mended.
    EXPECT_EQ(token.problem(), (SecretProblem{SecretProblem::Kind::folderNotPrivate, folder}));
    struct stat st {};
    EXPECT_NE(::stat(file.c_str(), &st), 0) << "no token file in a folder others can open";

    // Mended: the next request makes the token and the reason goes.
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(isToken(token.current()));
    EXPECT_EQ(token.problem(), std::nullopt);

    // A token file others can read is named as the reason.
    ::chmod(file.c_str(), 0644);
    AutomationToken wary{unavailable(), makeFileStore(file)};
    EXPECT_EQ(wary.current(), "");
    EXPECT_EQ(wary.problem(), (SecretProblem{SecretProblem::Kind::fileNotPrivate, file}));

    // A secret store that refuses, without telling why: a general reason.
    auto* refusing = new FakeStore;
    refusing->next = {SecretStore::Status::failed, {}};
    AutomationToken refused{std::unique_ptr<SecretStore>(refusing), unavailable()};
    EXPECT_EQ(refused.current(), "");
    // A default SecretProblem is the general reason. It is still a value, unlike the nullopt that
    // means no problem.
    EXPECT_EQ(refused.problem(), SecretProblem{});
}
