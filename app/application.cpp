#include "app/application.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "app/app_delegate.hpp"
#include "app/app_services.hpp"
#include "app/app_ui.hpp"
#include "app/entry.hpp"
#include "app/instance_channel.hpp"
#include "app/platform_start.hpp"
#include "app/quit_signals.hpp"
#include "core/common/log.hpp"
#include "core/common/log_stderr.hpp"
#include "os/backend.hpp"
#include "os/backend/factory.hpp"
#include "os/bus/bus_address.hpp"
#include "os/bus/bus_link.hpp"
#include "services/automation/automation_client.hpp"
#include "services/common/log_categories.hpp"
#include "services/connection/watcher_process.hpp"
#include "services/shell/login_item.hpp"
#include "ui/common/input_policy.hpp"

namespace vistrel {

namespace {
// How long the session bus may take to answer at start before the program runs without it.
constexpr std::chrono::milliseconds kSessionBusAnswerLimit{5000};
} // namespace

int runReconnectWatcher(int argc, char** argv) {
    const int status = runReconnectWatcherProcess(argc, argv, log::Store::shared());
    // Both read the same rule; should they ever disagree, the watcher ends as it would.
    return status < 0 ? 0 : status;
}

namespace {

// The links on the command line before Qt has read its own options: the words that are
// not options nor the value of one of Qt's options that take a value.
QStringList linksFromCommandLine(int argc, char** argv) {
    static const std::set<std::string_view> withValue{
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qmljsdebugger", "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-style", "-stylesheet", "-session", "-name",
        "-title"};
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with('-')) {
            if (withValue.count(argument)) ++i;
            continue;
        }
        words.append(QString::fromLocal8Bit(argv[i]));
    }
    return words;
}

// The end of a start that found another copy: 0 once that one has its links, else one line
// and 1.
int endSecondStart(const InstanceChannel& channel, InstanceChannel::Handover handed) {
    switch (handed) {
    case InstanceChannel::Handover::delivered: return 0;
    case InstanceChannel::Handover::noInstance:
    case InstanceChannel::Handover::failed: std::fprintf(stderr, "vistrel: the running instance did not answer\n"); break;
    case InstanceChannel::Handover::unanswered:
        std::fprintf(stderr, "vistrel: %s\n", notAnsweringLine(channel.peer()).c_str());
        break;
    case InstanceChannel::Handover::noSocket:
        std::fprintf(stderr, "vistrel: %s\n", noSocketLine(channel.peer()).c_str());
        break;
    case InstanceChannel::Handover::tooLong:
        std::fprintf(stderr, "vistrel: the link is too long: the running instance takes at most %lld KiB of links\n",
                     static_cast<long long>(InstanceChannel::kMaxMessageBytes / 1024));
        break;
    }
    return 1;
}

QStringList linksFromArguments(const QStringList& arguments) {
    QStringList links;
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1String("--"))) links.append(argument);
    }
    return links;
}

// Which start is the instance is settled first, by the instance lock: of two starts at the
// same instant exactly one runs. Every other start hands its links (or "show yourself") to
// the instance before anything needs a display: a link opened where there is none (a
// terminal, a service) still reaches the program. A start at login while one already runs
// just leaves quietly: nothing pops up at login. Answers the exit status of a start that
// ends here; nothing for the instance.
std::optional<int> handOverToRunningInstance(InstanceChannel& channel, int argc, char** argv) {
    const QStringList handedLinks = linksFromCommandLine(argc, argv);
    const bool atLogin = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::strcmp(argument, LoginItemManager::kLoginArgument) == 0;
    });
    InstanceChannel::Handover handed = InstanceChannel::Handover::noInstance;
    switch (channel.claim()) {
    case InstanceChannel::Claim::taken: break;
    case InstanceChannel::Claim::heldByPeer:
        if (atLogin && handedLinks.isEmpty()) return 0;
        handed = channel.handOverToHolder(handedLinks);
        break;
    case InstanceChannel::Claim::failed:
        // No lock to be had: the socket alone tells whether one runs.
        if (atLogin && handedLinks.isEmpty() && channel.instanceRunning()) return 0;
        handed = channel.handOver(handedLinks);
        break;
    }
    if (handed != InstanceChannel::Handover::noInstance) return endSecondStart(channel, handed);
    return std::nullopt;
}

// The application object's names and the rules every window follows.
void setUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QApplication::setApplicationVersion(QStringLiteral(VISTREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qelvora.vistrel"));
    // A menu-bar program: closing the last window never quits.
    QApplication::setQuitOnLastWindowClosed(false);
    // The wheel, Tab and focus rules of every window.
    InputPolicy::install(app);
}

void logSessionBus(bool found, bool addressGiven) {
    if (found) return;
    if (addressGiven)
        log::notice("the session bus does not answer: running without it");
    else
        log::info("no session bus address: running without a session bus");
}

// The launch, the quit and the session's end reach the delegate; a second start's links
// and "show yourself" come through the instance channel.
void connectLifecycle(QApplication& app, AppDelegate& delegate, InstanceChannel& channel) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, &AppDelegate::sessionEnding);
    QObject::connect(&channel, &InstanceChannel::linksReceived, &delegate, &AppDelegate::openLinks);
    QObject::connect(&channel, &InstanceChannel::showRequested, &delegate, &AppDelegate::reopen);
}

} // namespace

int runApplication(int argc, char** argv) {
    // Debug lines (every command run, thousands a second under load) stay in the log
    // window unless asked for on stderr too.
    if (!std::getenv("VISTREL_LOG_DEBUG")) log::setStderrMinimum(log::Level::info);
    // A quit before the event loop runs (the session bus may keep the start waiting for
    // seconds) still ends with 0, as Quit does.
    QuitSignals::catchEarly();

    InstanceChannel channel(InstanceChannel::defaultSocketPath(), InstanceChannel::defaultDataLockPath());
    if (const auto status = handOverToRunningInstance(channel, argc, argv)) return *status;

    // Before Qt and before any thread: where the session bus is, or that there is none (no
    // address, or nothing answering there within a few seconds), so that nothing in the
    // process (Qt's own platform code included) starts a bus or waits for a silent one.
    const bool sessionAddressGiven = os::bus::sessionAddress(os::bus::processEnvironment()).has_value();
    const auto sessionBus = os::bus::settleSessionAddress(kSessionBusAnswerLimit);

    // Connecting to the windowing system: without a display to show on, one line and
    // status 1 (Qt would abort). `make run` starts on Qt's offscreen platform where there is
    // no X display, and so does anyone who asks for it.
    auto platformGuard = std::make_unique<PlatformStartGuard>();
    QApplication app(argc, argv);
    platformGuard.reset();
    setUpApplication(app);
    // Which areas keep their debug lines: Qt's logging rules (QT_LOGGING_RULES, qtlogging.ini).
    followLoggingRules();
    const QStringList links = linksFromArguments(QApplication::arguments());

    if (!channel.listen()) {
        // Another copy got there first (neither could take a lock): it runs, this one
        // hands over to it and ends.
        if (channel.anotherAnswers()) return endSecondStart(channel, channel.handOver(linksFromCommandLine(argc, argv)));
        log::error("instance socket unavailable: links from a second start won't arrive");
    }
    logSessionBus(sessionBus.has_value(), sessionAddressGiven);

    // Both buses are looked for from now on, each on a thread of its own; what uses them
    // learns when they are there, and the start goes on meanwhile.
    os::BusLink::session();
    os::BusLink::system();

    const auto running = os::startBackend(os::BackendUse::application);
    // The program's services live for the whole process, past the event loop and the
    // application object: they hold handlers into each other, and a reconnect watcher still
    // needed at exit must outlive the process. They are never destroyed; the static keeps
    // them reachable, so leak checkers see them kept on purpose.
    static AppServices* const kept = new AppServices(running->backend, running->grants);
    AppServices& services = *kept;
    // The windows, made after the application object, go before it.
    AppUI ui(services.ui());

    AppDelegate delegate(services, ui);
    QuitSignals quitSignals([](int signal) {
        log::notice("quitting on signal %d", signal);
        // exit, not quit: quit first asks every window to close, and the main window
        // refuses (it only hides), which would cancel the quit.
        QCoreApplication::exit(0);
    });
    connectLifecycle(app, delegate, channel);

    // Links that started the program wait in the queue for the display services.
    delegate.openLinks(links);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace vistrel
