/*
 * Reads and sets the brightness of the built-in displays through the backlight directories under
 * root_, and tells listeners when it changes. Each call picks the device anew with device();
 * level() turns its raw value into a fraction from 0 to 1, and setBrightness() turns a fraction
 * back into a raw value, written to the file or else handed to the session writer. A change
 * noticed by the watch, the timer or our own write ends in poll(), which compares the level with
 * last_ before it notifies. The first observe() starts this following, and poll() winds it down
 * once the listeners are gone.
 */
#include "os/x11/sysfs_backlight.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

#include "core/common/clamp01.hpp"
#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/sysfs_number.hpp"
#include "os/x11/udev_watch.hpp"

namespace vistrel::os::x11 {

namespace {

// An unreadable or empty file gives an empty word, which typeRank() puts last.
std::string readWord(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

int typeRank(const std::string& type) {
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

} // namespace

SysfsBacklight::SysfsBacklight(BuiltInDisplays builtIn, std::string root, SessionWriter writer, ChangeWatch watch,
                               BusLink* systemBus)
    : builtIn_(std::move(builtIn)),
      root_(std::move(root)),
      writer_(std::move(writer)),
      watch_(std::move(watch)),
      systemBus_(systemBus),
      listeners_(std::make_shared<ListenerList<DisplayId, double>>()),
      context_(std::make_unique<QObject>()) {}

SysfsBacklight::ChangeWatch SysfsBacklight::udevWatch() {
    return [](std::function<void()> changed) { return watchUdevSubsystem("backlight", std::move(changed)); };
}

bool SysfsBacklight::isPolling() const { return timer_ && timer_->isActive(); }

SysfsBacklight::~SysfsBacklight() = default;

// The writer holds systemBus by reference, so the link must outlive it.
SysfsBacklight::SessionWriter SysfsBacklight::logindWriter(BusLink& systemBus) {
    return [&systemBus](const std::string& device, std::uint32_t value) {
        // Asked only once the system bus is known to be there (its link never waits).
        QDBusConnection bus = systemBus.connection();
        if (!bus.isConnected()) return false;
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1",
                                                           "/org/freedesktop/login1/session/auto",
                                                           "org.freedesktop.login1.Session", "SetBrightness");
        call << QString("backlight") << QString::fromStdString(device) << quint32(value);
        // Blocks the caller for up to two seconds; an error or timeout is no ReplyMessage and so
        // counts as not written.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage;
    };
}

// The lowest typeRank() wins, then the lower name, so the choice does not hang on the directory's
// order: a firmware acpi_video0 goes before a raw intel_backlight. A missing root sets error and
// yields no entries, hence nothing.
std::optional<std::string> SysfsBacklight::device() const {
    std::error_code error;
    std::optional<std::string> best;
    int bestRank = 99;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string name = entry.path().filename().string();
        const std::string dir = entry.path().string();
        auto max = readSysfsNumber<long long>(dir + "/max_brightness");
        if (!max || *max <= 0) continue;
        const int rank = typeRank(readWord(dir + "/type"));
        if (!best || rank < bestRank || (rank == bestRank && name < *best)) {
            best = name;
            bestRank = rank;
        }
    }
    return best;
}

bool SysfsBacklight::isBuiltIn(DisplayId id) const {
    if (!builtIn_) return false;
    const auto ids = builtIn_();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::optional<double> SysfsBacklight::level() const {
    const auto name = device();
    if (!name) return std::nullopt;
    const std::string dir = root_ + "/" + *name;
    const auto max = readSysfsNumber<long long>(dir + "/max_brightness");
    // actual_brightness is what the hardware shows; brightness what was last asked for.
    auto value = readSysfsNumber<long long>(dir + "/actual_brightness");
    if (!value) value = readSysfsNumber<long long>(dir + "/brightness");
    if (!max || *max <= 0 || !value) return std::nullopt;
    return clamp01(double(*value) / double(*max));
}

// Tells whether a write looks possible without trying one: direct access to the file, or a writer
// whose bus is not known to be absent. Without a systemBus_ the writer alone decides.
bool SysfsBacklight::canChange(DisplayId id) {
    if (!isBuiltIn(id)) return false;
    const auto name = device();
    if (!name) return false;
    if (::access((root_ + "/" + *name + "/brightness").c_str(), W_OK) == 0) return true;
    // While the system bus is still being looked for, logind may yet take the write.
    return static_cast<bool>(writer_) && (!systemBus_ || systemBus_->state() != BusLink::State::absent);
}

std::optional<double> SysfsBacklight::brightness(DisplayId id) {
    if (!isBuiltIn(id)) return std::nullopt;
    return level();
}

bool SysfsBacklight::setBrightness(DisplayId id, double requested) {
    // NaN has no raw value: rounding it to an integer would give an unspecified result.
    if (!isBuiltIn(id) || std::isnan(requested)) return false;
    const auto name = device();
    if (!name) return false;
    const std::string dir = root_ + "/" + *name;
    const auto max = readSysfsNumber<long long>(dir + "/max_brightness");
    if (!max || *max <= 0) return false;
    // Clamped before scaling, so 1.4 writes max itself; 0.5 of a max of 255 is 127.5 and rounds to
    // 128.
    const auto value = static_cast<std::uint32_t>(std::lround(clamp01(requested) * double(*max)));
    bool written = false;
    // Never creates the node: a missing or read-only one goes through the session manager.
    const int fd = ::open((dir + "/brightness").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const std::string text = std::to_string(value) + "\n";
        // A short write counts as failed, so the session writer gets its turn.
        written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
    }
    if (!written && writer_) written = writer_(*name, value);
    if (written && !listeners_->empty()) {
        // Listeners hear of our own change too, later, from the event loop.
        QTimer::singleShot(0, context_.get(), [this] { poll(); });
    }
    return written;
}

Subscription SysfsBacklight::observe(std::function<void(DisplayId, double)> listener) {
    auto subscription = subscribe(listeners_, std::move(listener));
    if (!subscription || following_) return subscription;
    following_ = true;
    // Taken before the watch starts, so that poll() reports only what differs from the level at
    // this moment.
    last_ = level();
    if (watch_) events_ = watch_([this] { poll(); });
    if (events_) return subscription;
    // No udev: poll, but only a device that exists; a machine without one never wakes.
    if (!device()) return subscription;
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kPollMilliseconds);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    }
    log::notice("backlight: no udev answers here; polling %s every %d ms while it is watched", root_,
                kPollMilliseconds);
    timer_->start();
    return subscription;
}

void SysfsBacklight::poll() {
    // Nobody listens any more: stop following the device.
    if (listeners_->empty()) {
        if (timer_) timer_->stop();
        // Later: this may be running inside the watch's own notice.
        if (events_) events_.release()->deleteLater();
        // Lets the next observe() start the following again.
        following_ = false;
        return;
    }
    const auto now = level();
    // Compared within a tolerance far below one raw step, which at a max of 1200 is about 0.0008.
    // An unreadable level is not reported but empties last_, so the next readable one is.
    if (!now || (last_ && std::abs(*now - *last_) < 1e-9)) {
        last_ = now;
        return;
    }
    last_ = now;
    if (!builtIn_) return;
    // The level belongs to the one chosen device, so each built-in display is told the same value.
    for (auto id : builtIn_()) listeners_->notify(id, *now);
}

} // namespace vistrel::os::x11
