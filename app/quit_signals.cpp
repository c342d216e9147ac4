#include "app/quit_signals.hpp"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <string>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "core/common/log.hpp"

namespace vistrel {
namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Before the event loop can hear the pipe: a quit ends the process at once, with 0.
std::atomic<bool> early{false};
static_assert(std::atomic<bool>::is_always_lock_free);
char earlyLine[128];
std::size_t earlyLineLength = 0;

extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    if (early.load(std::memory_order_relaxed)) {
        // Nothing is applied yet, so nothing needs undoing: the log's last line, then out.
        [[maybe_unused]] const ssize_t w = ::write(STDERR_FILENO, earlyLine, earlyLineLength);
        ::_exit(0);
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void install() {
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

} // namespace

void QuitSignals::catchEarly() {
    const std::string line = std::string(log::kSubsystem) + "[" + std::string(log::kCategory) +
                             "] notice: quitting on a signal before the start was done\n";
    earlyLineLength = std::min(line.size(), sizeof earlyLine);
    std::memcpy(earlyLine, line.data(), earlyLineLength);
    early.store(true);
    install();
}

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Still caught early, when it was: a quit ends the process, never a kill by signal.
        log::error("quit signals: no pipe (%s)", std::strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeFds[0], &byte, 1) == 1) {
            if (onSignal_) onSignal_(byte);
        }
    });
    // From here a signal waits in the pipe for the event loop, which quits as Quit does.
    early.store(false);
    install();
}

QuitSignals::~QuitSignals() {
    // Back to the default: a signal after the event loop is gone ends the process at once.
    early.store(false);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

} // namespace vistrel
