#pragma once
// The HTTP endpoint's token: 64 lower-case hexadecimal characters from 32 random bytes,
// kept in the Secret Service (service "com.qelvora.vistrel.automation", account
// "http-token") and, where no Secret Service answers, in a 0600 file in the 0700 data
// folder. A token is made only when none is stored: a store that exists but cannot be
// read gives the empty token (nothing is authorized) and is tried again later, so a
// passing failure never replaces the user's token. The token is never logged.

#include <memory>
#include <optional>
#include <string>

#include "services/automation/command_runner.hpp"

namespace vistrel {
namespace os {
class BusLink;
}

inline constexpr const char* kTokenService = "com.qelvora.vistrel.automation";
inline constexpr const char* kTokenAccount = "http-token";

// Why a store could not be used, for the automation page: what is wrong and the folder or
// file concerned. Never holds the secret.
struct SecretProblem {
    enum class Kind {
        folderNotPrivate, // the folder of the token file is open to other users: nothing is written there
        fileNotPrivate,   // the token file is open to other users: it is not used
        failed,           // anything else (a refusing secret store, an unwritable file)
    };
    Kind kind = Kind::failed;
    std::string path;
    bool operator==(const SecretProblem&) const = default;
};

class SecretStore {
public:
    // waiting: the store cannot be asked yet (the session bus is still being looked for);
    // nothing is decided on that answer, and the store is asked again next time.
    enum class Status { found, notFound, unavailable, failed, waiting };
    struct Read {
        Read(Status s = Status::failed, std::string text = {}, std::string why = {})
            : status(s), secret(std::move(text)), problem(std::move(why)) {}
        Status status = Status::failed;
        std::string secret;
        std::string problem; // why a failed read failed, for the log (never the secret)
    };
    virtual ~SecretStore() = default;
    virtual Read read() = 0;
    // Returns the status of the write: found (stored), unavailable or failed.
    virtual Status write(const std::string& secret) = 0;
    virtual void remove() = 0;
    // Why the last read or write failed; nothing after one that worked (or when the store
    // cannot tell).
    virtual std::optional<SecretProblem> problem() const { return std::nullopt; }
};

// The Secret Service through qtkeychain; runs each job to its end. Asked only once the
// session bus is known to be there: absent, the store is unavailable; still being looked
// for, it is waiting.
std::unique_ptr<SecretStore> makeKeychainStore(os::BusLink& sessionBus);
// A file readable by its owner only; refuses a file that others could read or that is not
// the user's own.
std::unique_ptr<SecretStore> makeFileStore(std::string path);

class AutomationToken final : public TokenSource {
public:
    AutomationToken(std::unique_ptr<SecretStore> primary, std::unique_ptr<SecretStore> fallback);

    // The stored token, made when none is stored; empty when it cannot be had. Kept in
    // memory after the first read.
    std::string current() override;
    // A new token, stored in place of the old one; empty on failure.
    std::string renew();

    static std::string makeToken(); // empty when no random bytes can be had

    // Why the last current() or renew() had no token (every HTTP request is refused
    // meanwhile); nothing when it had one.
    const std::optional<SecretProblem>& problem() const { return problem_; }

    // Where the token last read or stored is kept: in the secret store, or in the private
    // file because no secret store answered; nowhere before the first read or when no
    // token could be had.
    enum class Place { nowhere, secretStore, file };
    Place place() const { return place_; }

private:
    std::string kept(const std::string& token, Place place);
    void failedWith(const SecretStore& store);
    std::string store(const std::string& token);
    // Logs a failure to read the token once, until the failure changes or a read succeeds:
    // every request asks for the token, and a broken store must not flood the log.
    void reportReadFailure(const std::string& problem);

    std::unique_ptr<SecretStore> primary_;
    std::unique_ptr<SecretStore> fallback_;
    std::string cached_;
    std::string reported_;
    std::optional<SecretProblem> problem_;
    Place place_ = Place::nowhere;
};

} // namespace vistrel
