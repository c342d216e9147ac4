/*
 * Loads cube tables on a thread pool and answers by path from three main-thread collections:
 * loaded, loading and failed. status() checks them, turns down files it can rule out by their
 * stamp, and otherwise queues a read and parse. The worker touches none of the collections; it
 * builds a Result and posts it to finish(), which files it and emits the signal.
 */
#include "services/pictures/lut_cache.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/common/log.hpp"

namespace vistrel {

std::string describe(const LutFailure& failure) {
    using Kind = CubeLUT::Refusal::Kind;
    const auto& r = failure.refusal;
    switch (failure.kind) {
    case LutFailure::Kind::unreadable: return "the file cannot be read";
    case LutFailure::Kind::tooLarge: return fmt::format("the file is larger than {} MB", LutCache::kMaxBytes / (1024 * 1024));
    case LutFailure::Kind::refused: break;
    }
    switch (r.kind) {
    case Kind::noSize: return "no LUT_3D_SIZE line, not a cube table";
    case Kind::oneDimensional: return "a 1D table";
    case Kind::sizeOutOfRange: return fmt::format("size {} outside {}…{}", r.size, CubeLUT::kMinSize, CubeLUT::kMaxSize);
    // A cube table has one row per grid point: size 33 needs 33 * 33 * 33 = 35937 rows.
    case Kind::wrongRowCount: return fmt::format("{} rows where size {} needs {}", r.rows, r.size, r.size * r.size * r.size);
    case Kind::notANumber: return "a value that is not a finite number";
    case Kind::badDomain: return "an unusable DOMAIN_MIN, DOMAIN_MAX or LUT_3D_INPUT_RANGE";
    }
    return "refused";
}

LutCache::Status LutCache::status(const std::string& path) {
    using State = Status::State;
    if (auto it = loaded_.find(path); it != loaded_.end()) return {State::loaded, it->second, {}};
    if (loading_.count(path)) return {};
    const std::optional<os::FileStamp> stamp = os::regularFileStamp(path);
    // Two absent stamps compare equal, so a path that is still missing is answered from failed_
    // without another log line. A changed stamp falls through to a new try.
    if (auto it = failed_.find(path); it != failed_.end() && it->second.stamp == stamp)
        return {State::failed, nullptr, it->second.failure};
    if (!stamp || stamp->size > kMaxBytes) {
        // Settled on the spot: no load starts, reads_ stays as it is and finished is not emitted,
        // since the caller gets the answer directly.
        fail(path, {stamp, {stamp ? LutFailure::Kind::tooLarge : LutFailure::Kind::unreadable, {}}});
        return {State::failed, nullptr, failed_[path].failure};
    }
    ++reads_;
    loading_.insert(path);
    pool_.start([this, path] {
        Result result;
        os::FileRead file = os::readRegularFile(path, kMaxBytes);
        // The stamp comes from the read itself, as the file may have changed after status() looked
        // at it.
        result.failed.stamp = file.stamp;
        if (!file.bytes) {
            result.failed.failure.kind = file.stamp && file.stamp->size > kMaxBytes ? LutFailure::Kind::tooLarge
                                                                                   : LutFailure::Kind::unreadable;
        } else if (auto parsed = CubeLUT::parse(*file.bytes, &result.failed.failure.refusal)) {
            result.table = std::make_shared<const CubeLUT>(std::move(*parsed));
        } else {
            result.failed.failure.kind = LutFailure::Kind::refused;
        }
        QMetaObject::invokeMethod(
            this, [this, path, result = std::move(result)]() mutable { finish(path, std::move(result)); }, Qt::QueuedConnection);
    });
    return {};
}

void LutCache::fail(const std::string& path, Failed failed) {
    log::error(log::Area::capture, "lookup table %s not used: %s", path.c_str(), describe(failed.failure).c_str());
    failed_[path] = std::move(failed);
}

void LutCache::finish(const std::string& path, Result result) {
    if (!loading_.erase(path)) return; // handed over already (waitForLoads)
    if (result.table) {
        // The file failed earlier and has changed since, so the old failure no longer applies.
        failed_.erase(path);
        loaded_.emplace(path, std::move(result.table));
    } else {
        fail(path, std::move(result.failed));
    }
    emit finished(QString::fromStdString(path));
}

void LutCache::waitForLoads() {
    pool_.waitForDone();
    // Once the pool is done the results are only queued events for this object; sending them runs
    // finish() for each before this returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace vistrel
