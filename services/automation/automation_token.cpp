/*
 * Obtains the token that HTTP requests are checked against and keeps it in one of two stores.
 * current() answers from memory when it can, otherwise asks the primary store, then the fallback,
 * and makes a token when neither holds one. New tokens pass through store(), which turns to the
 * fallback when the primary is unavailable, not when it refuses. The keychain store looks at the
 * bus state before asking, then runs each job in a nested event loop, so its calls look
 * synchronous.
 */
#include "services/automation/automation_token.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/common/paths.hpp"
#include "os/common/private_file.hpp"

namespace vistrel {
namespace {

// The distinction decides the token's fate: notFound and unavailable let current() go on to the
// file and perhaps a new token, while errors not listed here become failed, which stops it.
SecretStore::Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return SecretStore::Status::found;
    case QKeychain::EntryNotFound: return SecretStore::Status::notFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return SecretStore::Status::unavailable;
    default: return SecretStore::Status::failed;
    }
}

// Runs a keychain job to its end; a Secret Service that does not answer in time counts
// as absent.
template <typename Job>
SecretStore::Status runJob(Job& job) {
    QEventLoop loop;
    // Tells a finished job from a timeout, since either ends the loop. It also covers a job that
    // finishes inside start(): quit() before exec() has no effect, and the loop would then run
    // until the timer.
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    // With the loop as context, the timer's call is dropped once the loop is gone.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) return SecretStore::Status::unavailable;
    return statusOf(job.error());
}

// Whether a secret store could answer at all: the Secret Service or a wallet, running or
// startable, on a session bus that is there. Without one the keychain's errors mean
// "absent", and the private file takes its place; with one they mean "refused", and
// nothing replaces it. Each question to the bus has a short limit of its own.
bool secretServiceReachable(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    constexpr int kAskLimitMs = 2000;
    const auto ask = [&bus](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, kAskLimitMs);
    };
    // The worst case is four ownership questions and one listing: 5 calls of 2000 ms, so 10
    // seconds.
    const QStringList names{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                            QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    for (const auto& name : names) {
        const QDBusMessage owned = ask(QStringLiteral("NameHasOwner"), {name});
        // An error or a timeout is not a ReplyMessage, so it counts as not running and the next
        // name is tried.
        if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
            owned.arguments().constFirst().toBool())
            return true;
    }
    const QDBusMessage listed = ask(QStringLiteral("ListActivatableNames"), {});
    if (listed.type() != QDBusMessage::ReplyMessage || listed.arguments().isEmpty()) return false;
    const QStringList activatable = listed.arguments().constFirst().toStringList();
    for (const auto& name : names)
        if (activatable.contains(name)) return true;
    return false;
}

class KeychainStore final : public SecretStore {
public:
    explicit KeychainStore(os::BusLink& bus) : bus_(bus) {}

    Read read() override {
        if (const auto absent = notReachable()) return {*absent, {}};
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kTokenService));
        // The job lives on the stack, so it must not delete itself after finishing.
        job.setAutoDelete(false);
        job.setKey(QString::fromLatin1(kTokenAccount));
        Read result;
        result.status = runJob(job);
        if (result.status == Status::found) result.secret = job.textData().toStdString();
        return result;
    }
    Status write(const std::string& secret) override {
        if (const auto absent = notReachable()) return *absent;
        QKeychain::WritePasswordJob job(QString::fromLatin1(kTokenService));
        job.setAutoDelete(false);
        job.setKey(QString::fromLatin1(kTokenAccount));
        job.setTextData(QString::fromStdString(secret));
        return runJob(job);
    }
    void remove() override {
        if (notReachable()) return;
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kTokenService));
        job.setAutoDelete(false);
        job.setKey(QString::fromLatin1(kTokenAccount));
        runJob(job);
    }

private:
    // Why the store cannot be asked now; nothing when it can. The keychain library talks
    // to the session bus itself, so it is never asked before the bus is known to be there.
    std::optional<Status> notReachable() {
        switch (bus_.state()) {
        case os::BusLink::State::waiting: return Status::waiting;
        case os::BusLink::State::absent: return Status::unavailable;
        case os::BusLink::State::connected: break;
        }
        // Asked once per store object and remembered, a false answer included, so later calls do
        // not repeat the bus questions. The bus state above is looked at on each call.
        if (!reachable_) reachable_ = secretServiceReachable(bus_.connection());
        if (!*reachable_) return Status::unavailable;
        return std::nullopt;
    }
    os::BusLink& bus_;
    std::optional<bool> reachable_;
};

class FileStore final : public SecretStore {
public:
    explicit FileStore(std::string path) : path_(std::move(path)) {}

    Read read() override {
        const auto file = os::readOwnFile(path_, os::OthersMayNot::any, 4096);
        // Read starts out as failed, so the two refusing branches below set just the problem.
        Read result;
        problem_.reset();
        switch (file.status) {
        case os::OwnFile::Status::notFound: result.status = Status::notFound; return result;
        case os::OwnFile::Status::notPrivate:
            result.problem = "token file is not private to this user; it is not used";
            problem_ = SecretProblem{SecretProblem::Kind::fileNotPrivate, path_};
            return result;
        case os::OwnFile::Status::failed:
            result.problem = "token file could not be read";
            problem_ = SecretProblem{SecretProblem::Kind::failed, path_};
            return result;
        case os::OwnFile::Status::found: break;
        }
        result.status = Status::found;
        result.secret = file.bytes;
        // Line ends left by an editor are dropped: "abc\r\n" gives "abc". A file of line ends
        // alone gives an empty secret with status found, which current() treats as no token.
        while (!result.secret.empty() && (result.secret.back() == '\n' || result.secret.back() == '\r'))
            result.secret.pop_back();
        return result;
    }

    Status write(const std::string& secret) override {
        const auto slash = path_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
        problem_.reset();
        if (!os::makeDirectories(folder, 0700)) {
            problem_ = SecretProblem{SecretProblem::Kind::failed, folder};
            return Status::failed;
        }
        // Checked before writing, so the secret is not put into a folder that fails this test; the
        // problem then names the folder, not the file.
        if (!os::isPrivateDirectory(folder)) {
            problem_ = SecretProblem{SecretProblem::Kind::folderNotPrivate, folder};
            return Status::failed;
        }
        if (os::writePrivateFile(path_, secret)) return Status::found;
        problem_ = SecretProblem{SecretProblem::Kind::failed, path_};
        return Status::failed;
    }

    void remove() override { os::removeFile(path_); }

    std::optional<SecretProblem> problem() const override { return problem_; }

private:
    std::string path_;
    // Cleared at the start of each read and write, so it describes the latest one; remove() leaves
    // it alone.
    std::optional<SecretProblem> problem_;
};

} // namespace

std::unique_ptr<SecretStore> makeKeychainStore(os::BusLink& sessionBus) { return std::make_unique<KeychainStore>(sessionBus); }
std::unique_ptr<SecretStore> makeFileStore(std::string path) { return std::make_unique<FileStore>(std::move(path)); }

AutomationToken::AutomationToken(std::unique_ptr<SecretStore> primary, std::unique_ptr<SecretStore> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

// Eight 32-bit words give 32 bytes and so 64 characters. Each word is taken low byte first:
// 0x12345678 becomes "78563412".
std::string AutomationToken::makeToken() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(64);
    for (quint32 word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            const auto byte = static_cast<unsigned char>((word >> shift) & 0xFF);
            token += digits[byte >> 4];
            token += digits[byte & 0x0F];
        }
    }
    return token;
}

std::string AutomationToken::store(const std::string& token) {
    if (token.empty()) {
        place_ = Place::nowhere;
        return {};
    }
    // Removed first, so that if the write below fails, the old token is not read back from the
    // primary, provided the removal worked.
    primary_->remove();
    auto status = primary_->write(token);
    if (status == SecretStore::Status::found) {
        fallback_->remove(); // one place only
        return kept(token, Place::secretStore);
    }
    // A refusing store gets no substitute: current() stops at a failed primary, so a token put in
    // the file would not be read.
    if (status == SecretStore::Status::unavailable) {
        if (fallback_->write(token) == SecretStore::Status::found) return kept(token, Place::file);
        failedWith(*fallback_);
    } else {
        failedWith(*primary_);
    }
    log::error(log::Area::automation, "HTTP token not stored");
    // Without this, current() would go on serving the old token from memory after a failed
    // renewal.
    cached_.clear();
    return {};
}

std::string AutomationToken::kept(const std::string& token, Place place) {
    problem_.reset();
    place_ = place;
    return cached_ = token;
}

void AutomationToken::failedWith(const SecretStore& store) {
    // KeychainStore does not override problem(), so its failures become kind failed with an empty
    // path.
    problem_ = store.problem().value_or(SecretProblem{});
    place_ = Place::nowhere;
}

std::string AutomationToken::current() {
    if (!cached_.empty()) return cached_;
    auto primary = primary_->read();
    switch (primary.status) {
    case SecretStore::Status::found:
        reported_.clear();
        // An empty entry counts as none and is replaced.
        if (!primary.secret.empty()) return kept(primary.secret, Place::secretStore);
        return store(makeToken());
    case SecretStore::Status::failed:
        // The store is there but refused: keep the user's token, authorize nothing for now.
        reportReadFailure(primary.problem);
        failedWith(*primary_);
        return {};
    case SecretStore::Status::waiting:
        // Not known yet whether the secret store is there: nothing is authorized for now,
        // and nothing is made or moved on this answer.
        return {};
    // A token already in the file stays in use there even when a reachable secret store has no
    // entry; it is not moved.
    case SecretStore::Status::notFound:
    case SecretStore::Status::unavailable:
        break;
    }
    auto fallback = fallback_->read();
    // An unreadable or non-private file stops here, because going on to store() could replace or
    // remove it.
    if (fallback.status == SecretStore::Status::failed) {
        reportReadFailure(fallback.problem);
        failedWith(*fallback_);
        return {};
    }
    reported_.clear();
    if (fallback.status == SecretStore::Status::found && !fallback.secret.empty()) return kept(fallback.secret, Place::file);
    return store(makeToken());
}

void AutomationToken::reportReadFailure(const std::string& problem) {
    const std::string text = problem.empty() ? std::string("HTTP token could not be read")
                                             : "HTTP token could not be read: " + problem;
    // Requests repeating the same failure log one line; reported_ is cleared once the stores
    // answer, so a later failure is logged again.
    if (text == reported_) return;
    reported_ = text;
    log::error(log::Area::automation, "%s", text);
}

std::string AutomationToken::renew() { return store(makeToken()); }

} // namespace vistrel
