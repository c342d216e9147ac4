#pragma once
// Gamma ramps per CRTC, 16-bit samples. The first ramp read from a CRTC is kept as its
// original, and restoring writes that original back.
//
// The X server keeps a ramp after the client that set it is gone. So while a CRTC shows a
// ramp other than its original, the originals of such CRTCs are on record in
// "<runtime dir>/com.qelvora.vistrel.gamma-<pid>.json" (0600, with the X display's name).
// The record of a process that is gone is taken up by the next GammaRamps made on the same
// X display (the reconnect watcher once the program died, else the next start): it writes
// those originals back, keeps them as the CRTCs' originals, and removes the record. A
// ramp left behind by a crash is thus never taken for a display's own.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

// One ramp: three channels of equal length.
struct Ramp {
    std::vector<std::uint16_t> red;
    std::vector<std::uint16_t> green;
    std::vector<std::uint16_t> blue;
    std::size_t size() const { return red.size(); }
    bool isAllZero() const;
    friend bool operator==(const Ramp&, const Ramp&) = default;
};

// value × 65535, clamped to the sample range (NaN gives 0).
std::uint16_t toSample(double value);
Ramp identityRamp(std::size_t size);

class GammaRamps {
public:
    // `owner`: the process the record is named after (this one; tests give another).
    explicit GammaRamps(std::shared_ptr<Connection> connection, std::optional<int> owner = std::nullopt);

    // The ramp size RandR reports for a CRTC; 0 when the CRTC has no gamma.
    int size(std::uint32_t crtc) const;
    // The CRTC's present ramp; nothing when it cannot be read. The first successful read
    // of a CRTC becomes its original (an all-zero ramp counts as the identity).
    std::optional<Ramp> read(std::uint32_t crtc);
    // Writes a ramp of exactly the CRTC's size. Reads the original first when none is
    // kept yet. False when the size is wrong or the server refused it.
    bool write(std::uint32_t crtc, const Ramp& ramp);
    // Writes the kept original back. False when none is kept or the write was refused.
    bool restore(std::uint32_t crtc);
    // Writes the kept original back to every CRTC that shows a ramp of this program's
    // (quit, panic); the record goes with the last of them.
    void restoreChanged();
    // The CRTCs with a kept original.
    std::vector<std::uint32_t> touched() const;
    bool hasOriginal(std::uint32_t crtc) const { return originals_.count(crtc) > 0; }
    const Ramp* original(std::uint32_t crtc) const;

    // Where this process keeps its record; nothing without a private runtime folder.
    const std::optional<std::string>& recordPath() const { return recordPath_; }
    // Takes up the records whose writer is no running copy of the program on this X
    // display any more (done when made). A record that cannot be read is set aside once.
    // How many CRTCs got their original back.
    int takeUpLeftovers();

    // Larger records are refused unread.
    static constexpr std::size_t kMaxRecordBytes = 16u << 20;

private:
    void noteWritten(std::uint32_t crtc, const Ramp& ramp);
    void saveRecord();
    std::vector<std::uint32_t> screenCrtcs() const;

    std::shared_ptr<Connection> connection_;
    std::map<std::uint32_t, Ramp> originals_;
    std::set<std::uint32_t> applied_; // CRTCs showing a ramp other than their original
    std::optional<std::string> recordPath_;
    int owner_ = 0;
};

} // namespace vistrel::os::x11
