#pragma once
// Every DDC/CI timing and retry count in one place, with why it has the value it has.
//
// DDC/CI asks hosts to leave 50 ms between a request and reading its reply, and most
// monitors accept back-to-back Set VCP Feature writes a few milliseconds apart; the
// defaults below follow what real monitors tolerate rather than the letter of the
// standard, and each display can override them in its profile.

#include <algorithm>
#include <chrono>

namespace vistrel::ddc {

using Milliseconds = std::chrono::milliseconds;

// Defaults when a display has no settings of its own.
inline constexpr int kDefaultWriteDelayMs = 10; // before every I2C write
inline constexpr int kDefaultReadDelayMs = 50;  // request → reading the reply (standard: 40–50 ms)
inline constexpr int kDefaultWriteCount = 2;    // each value sent twice: monitors drop single writes
inline constexpr int kDefaultReadRetries = 4;   // extra attempts after the first

// Pause before every read attempt but the first.
inline constexpr Milliseconds kReadRetryPause{20};

// A busy bus: another program holds the monitor's I2C device (its lock, or the adapter
// answers EBUSY). That is no lost reply, so it costs no read attempt and never makes a
// control look missing. A transfer first waits up to kBusLockWait for the device's lock;
// when it is still held, the same step is tried again after kBusyPause, up to kBusyTries
// times in all (about two seconds with the waits), and only then given up, as "busy".
// The pause is long against a DDC request (tens of ms) because the other program's whole
// exchange has to end first, and short enough that a slider drag does not stall.
inline constexpr Milliseconds kBusLockWait{250};
inline constexpr Milliseconds kBusyPause{100};
inline constexpr int kBusyTries = 6;

// Ceilings applied to stored or imported values. A profile is outside input: one
// huge delay or count would hold a display's channel for hours.
inline constexpr int kMaxDelayMs = 1000;
inline constexpr int kMaxWriteCount = 8;
inline constexpr int kMaxReadRetries = 10;

// The timing of one display as the DDC service applies it (already clamped).
struct Timing {
    bool enabled = true;
    int writeDelayMs = kDefaultWriteDelayMs;
    int readDelayMs = kDefaultReadDelayMs;
    int writeCount = kDefaultWriteCount;
    int readRetries = kDefaultReadRetries;
    bool ignoreReadChecksum = false;

    friend bool operator==(const Timing&, const Timing&) = default;
};

// Below-range values take the floor the service always used (count ≥ 1, retries ≥ 0,
// delays ≥ 0); above-range values take the ceiling.
inline Timing clamped(Timing t) {
    t.writeDelayMs = std::clamp(t.writeDelayMs, 0, kMaxDelayMs);
    t.readDelayMs = std::clamp(t.readDelayMs, 0, kMaxDelayMs);
    t.writeCount = std::clamp(t.writeCount, 1, kMaxWriteCount);
    t.readRetries = std::clamp(t.readRetries, 0, kMaxReadRetries);
    return t;
}

} // namespace vistrel::ddc
