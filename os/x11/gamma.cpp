/*
 * Reads and writes the colour tables of CRTCs and keeps what is needed to put a changed one back,
 * even from a later run. originals_ holds the ramp a CRTC is restored to and must be filled before
 * its first change; applied_ lists the CRTCs whose last noted ramp differs from it. When that set
 * changes, the originals of its members go to a record file named after the process id.
 * Construction looks for records whose writers are gone and writes the ramps that fit this screen
 * back.
 */
#include "os/x11/gamma.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/brightness/gamma_record.hpp"
#include "core/common/log.hpp"
#include "os/common/paths.hpp"
#include "os/common/private_file.hpp"
#include "os/common/runtime_record.hpp"
#include "os/process/process.hpp"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Status

namespace vistrel::os::x11 {

bool Ramp::isAllZero() const {
    auto zero = [](const std::vector<std::uint16_t>& c) {
        return std::all_of(c.begin(), c.end(), [](std::uint16_t v) { return v == 0; });
    };
    return zero(red) && zero(green) && zero(blue);
}

// Rounds to the nearest step: 0.5 gives 32767.5 and so 32768.
std::uint16_t toSample(double value) {
    if (!(value > 0)) return 0; // also NaN
    if (value >= 1) return 65535;
    return static_cast<std::uint16_t>(std::lround(value * 65535.0));
}

// Three entries give 0, 32768 and 65535. A single entry gets the full value, which also avoids
// dividing by zero.
Ramp identityRamp(std::size_t size) {
    Ramp ramp;
    ramp.red.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        ramp.red[i] = toSample(size > 1 ? double(i) / double(size - 1) : 1.0);
    ramp.green = ramp.red;
    ramp.blue = ramp.red;
    return ramp;
}

namespace {

constexpr const char* kRecordInfix = ".gamma-";

} // namespace

GammaRamps::GammaRamps(std::shared_ptr<Connection> connection, std::optional<int> owner)
    : connection_(std::move(connection)), owner_(owner ? *owner : int(::getpid())) {
    if (!connection_) return;
    // Without a runtime directory recordPath_ stays empty and saveRecord() does nothing; ramps can
    // still be written.
    if (auto folder = runtimeDirectory())
        recordPath_ = *folder + "/" + kAppFolder + kRecordInfix + std::to_string(owner_) + ".json";
    if (const int restored = takeUpLeftovers())
        log::info("put back the own colour tables of %d output(s) that an earlier run left changed", restored);
}

std::vector<std::uint32_t> GammaRamps::screenCrtcs() const {
    std::vector<std::uint32_t> crtcs;
    if (!connection_) return crtcs;
    XRRScreenResources* resources = nullptr;
    connection_->trap([&] {
        resources = XRRGetScreenResourcesCurrent(connection_->display(), static_cast<Window>(connection_->root()));
    });
    if (!resources) return crtcs;
    for (int i = 0; i < resources->ncrtc; ++i) crtcs.push_back(static_cast<std::uint32_t>(resources->crtcs[i]));
    XRRFreeScreenResources(resources);
    return crtcs;
}

int GammaRamps::takeUpLeftovers() {
    const auto folder = runtimeDirectory();
    if (!folder || !connection_) return 0;
    const std::string prefix = std::string(kAppFolder) + kRecordInfix;
    std::vector<std::filesystem::path> records;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(*folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
        // The 5 is the length of ".json": "4321.json" after the prefix leaves "4321". Since the
        // prefix ends in a dash, prefix and suffix cannot overlap, so the length cannot wrap below
        // zero.
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        // Nine digits at most keep stoi within a 32-bit int: 999999999 fits, while a longer number
        // could throw.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int pid = std::stoi(digits);
        // Its writer still runs and keeps it up to date. A pid that is a zombie, another
        // program or a copy on another X display is no writer any more.
        if (pid <= 0 || pid == owner_ || process::runningCopyOnDisplay(pid, connection_->name())) continue;
        records.push_back(item.path());
    }
    // Directory order is unspecified. Sorting fixes which record comes last and so wins when two
    // name the same CRTC; the order is by text, so pid 10 comes before pid 9.
    std::sort(records.begin(), records.end());

    int restored = 0;
    std::optional<std::vector<std::uint32_t>> crtcs; // asked once, and only for a record that reads
    for (const auto& path : records) {
        // A record that cannot be read is set aside once (its new name no longer looks like
        // a record), so that no later start reads it again.
        const auto file = readRuntimeRecord(path.string(), kMaxRecordBytes);
        if (file.status == RuntimeRecord::Status::missing) continue; // taken up by another meanwhile
        if (file.status == RuntimeRecord::Status::unreadable) {
            setRecordAside(path.string(), file.why);
            continue;
        }
        auto record = GammaRecord::decode(file.bytes);
        if (!record) {
            setRecordAside(path.string(), "it holds no colour tables");
            continue;
        }
        // Another X server's record (another session) stays for that server.
        if (!process::sameXDisplay(record->display, connection_->name())) continue;
        if (!crtcs) crtcs = screenCrtcs();
        for (auto& entry : record->crtcs) {
            // A CRTC this screen has, with a ramp of the size it takes: one round trip each,
            // and the record lists no CRTC twice.
            if (std::find(crtcs->begin(), crtcs->end(), entry.crtc) == crtcs->end()) continue;
            Ramp ramp{std::move(entry.red), std::move(entry.green), std::move(entry.blue)};
            if (size(entry.crtc) != int(ramp.size())) continue;
            // Restoring an all-zero table would leave the output black.
            if (ramp.isAllZero()) ramp = identityRamp(ramp.size());
            // The CRTC's own ramp: what it showed before that run changed it.
            originals_[entry.crtc] = ramp;
            if (write(entry.crtc, ramp)) ++restored;
        }
        removeFile(path.string());
    }
    return restored;
}

// Only a change of membership touches the file, because the record holds originals, not current
// ramps. With original A, writing B saves the record, writing C after it does nothing, and writing
// A again takes the CRTC out.
void GammaRamps::noteWritten(std::uint32_t crtc, const Ramp& ramp) {
    auto original = originals_.find(crtc);
    const bool changed = original != originals_.end() && !(original->second == ramp);
    const bool was = applied_.count(crtc) > 0;
    if (changed == was) return;
    if (changed) applied_.insert(crtc);
    else applied_.erase(crtc);
    saveRecord();
}

void GammaRamps::saveRecord() {
    if (!recordPath_) return;
    if (applied_.empty()) {
        removeFile(*recordPath_);
        return;
    }
    GammaRecord::Record record;
    record.display = connection_->name();
    for (auto crtc : applied_) {
        // at() finds an entry because noteWritten() admits only CRTCs with an original, and
        // nothing here erases from originals_.
        const Ramp& o = originals_.at(crtc);
        record.crtcs.push_back({crtc, o.red, o.green, o.blue});
    }
    auto text = GammaRecord::encode(record);
    if (!text || !writePrivateFile(*recordPath_, *text))
        log::error("the colour tables' record could not be written to %s", *recordPath_);
}

int GammaRamps::size(std::uint32_t crtc) const {
    if (!connection_ || crtc == 0) return 0;
    int size = 0;
    // A protocol error comes out as 0, just like a missing CRTC, and write() refuses that size.
    if (connection_->trap([&] { size = XRRGetCrtcGammaSize(connection_->display(), crtc); }) != 0) return 0;
    return std::max(0, size);
}

std::optional<Ramp> GammaRamps::read(std::uint32_t crtc) {
    if (!connection_ || crtc == 0) return std::nullopt;
    XRRCrtcGamma* gamma = nullptr;
    connection_->trap([&] { gamma = XRRGetCrtcGamma(connection_->display(), crtc); });
    if (!gamma) return std::nullopt;
    Ramp ramp;
    if (gamma->size > 0) {
        const auto n = static_cast<std::size_t>(gamma->size);
        ramp.red.assign(gamma->red, gamma->red + n);
        ramp.green.assign(gamma->green, gamma->green + n);
        ramp.blue.assign(gamma->blue, gamma->blue + n);
    }
    XRRFreeGamma(gamma);
    if (ramp.size() == 0) return std::nullopt;
    // The first successful read fixes the original; later ones leave it alone. An all-zero table
    // is returned as read but remembered as an identity ramp, so that restoring brings back a
    // visible picture.
    if (!originals_.count(crtc)) originals_[crtc] = ramp.isAllZero() ? identityRamp(ramp.size()) : ramp;
    return ramp;
}

bool GammaRamps::write(std::uint32_t crtc, const Ramp& ramp) {
    const int n = size(crtc);
    if (n <= 0 || ramp.size() != std::size_t(n) || ramp.green.size() != ramp.size() ||
        ramp.blue.size() != ramp.size())
        return false;
    // Without a known original the change could not be undone, so a failed read refuses the write.
    if (!originals_.count(crtc) && !read(crtc)) return false;
    XRRCrtcGamma* gamma = XRRAllocGamma(n);
    if (!gamma) return false;
    std::copy(ramp.red.begin(), ramp.red.end(), gamma->red);
    std::copy(ramp.green.begin(), ramp.green.end(), gamma->green);
    std::copy(ramp.blue.begin(), ramp.blue.end(), gamma->blue);
    // On record before the server has it: a crash right after the write still finds it.
    noteWritten(crtc, ramp);
    // The request has no reply of its own; the trap's sync is what brings back an error.
    const int error = connection_->trap([&] { XRRSetCrtcGamma(connection_->display(), crtc, gamma); });
    XRRFreeGamma(gamma);
    return error == 0;
}

bool GammaRamps::restore(std::uint32_t crtc) {
    auto it = originals_.find(crtc);
    if (it == originals_.end()) return false;
    const Ramp original = it->second;
    // Writing the original makes noteWritten() drop the CRTC from applied_, and the record file
    // goes with the last one.
    return write(crtc, original);
}

void GammaRamps::restoreChanged() {
    // A copy, because a restore may erase from applied_ and invalidate the iterator.
    const auto changed = applied_;
    for (auto crtc : changed) restore(crtc);
}

// Includes CRTCs that were only read, as read() already stores an original.
std::vector<std::uint32_t> GammaRamps::touched() const {
    std::vector<std::uint32_t> crtcs;
    for (const auto& entry : originals_) crtcs.push_back(entry.first);
    return crtcs;
}

const Ramp* GammaRamps::original(std::uint32_t crtc) const {
    auto it = originals_.find(crtc);
    return it == originals_.end() ? nullptr : &it->second;
}

} // namespace vistrel::os::x11
