#pragma once
// The loaded lookup tables, by path (one cache, made by the composition root). Files are read and parsed off the main
// thread (a 64³ table is several megabytes of text): the first ask starts the load and
// answers "not yet"; `finished` tells when the answer is there, and pictures and the editor
// ask again. A table that loads is kept for the whole run (a file changed later keeps its
// first table until the program restarts). A path that fails is remembered with why and
// with the file's modification time and size, so that a broken or missing table is not read
// again at every slider tick; it is tried again once the file changes (or appears). Only
// regular files up to kMaxBytes are read. Each failure is logged once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "core/pictures/cube_lut.hpp"
#include "os/common/regular_file.hpp"

namespace vistrel {

// Why a table is not used.
struct LutFailure {
    enum class Kind { unreadable, tooLarge, refused } kind = Kind::unreadable;
    CubeLUT::Refusal refusal; // refused: what the text got wrong
};

// A short lower-case description, for the log.
std::string describe(const LutFailure& failure);

class LutCache : public QObject {
    Q_OBJECT
public:
    // A 64³ table is about 8 MB of text; four times that leaves room for wide formatting.
    static constexpr std::int64_t kMaxBytes = 32 * 1024 * 1024;

    struct Status {
        enum class State { loading, loaded, failed } state = State::loading;
        std::shared_ptr<const CubeLUT> table; // loaded
        LutFailure failure;                   // failed
    };

    // The table of `path`, or null when it is not (or not yet) there. Main thread.
    std::shared_ptr<const CubeLUT> lut(const std::string& path) { return status(path).table; }
    // Where `path` stands; starts a load when it is not known yet, or failed and its file
    // changed since. Main thread.
    Status status(const std::string& path);

    // Waits until no load is in flight, then hands over what they found (tests).
    void waitForLoads();

    // Times a file was read from disk (for tests and the log).
    int reads() const { return reads_; }

signals:
    // A load of `path` ended, with a table or with a failure.
    void finished(const QString& path);

private:
    struct Failed {
        std::optional<os::FileStamp> stamp; // none: there was no regular file
        LutFailure failure;
    };
    struct Result {
        std::shared_ptr<const CubeLUT> table;
        Failed failed;
    };
    void fail(const std::string& path, Failed failed);
    void finish(const std::string& path, Result result);

    std::map<std::string, std::shared_ptr<const CubeLUT>> loaded_;
    std::map<std::string, Failed> failed_;
    std::set<std::string> loading_;
    QThreadPool pool_;
    int reads_ = 0;
};

} // namespace vistrel
