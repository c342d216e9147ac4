#pragma once
// "vistrel://display/<verb>?<settings>" links: kept only with exactly that scheme and
// host, queued until the display services have started, run only while automation is on.

#include <QString>
#include <QStringList>

#include <functional>

namespace vistrel {

// Scheme "vistrel" and host "display", compared exactly as written (letter case too).
bool isDisplayLink(const QString& link);

class LinkIntake {
public:
    struct Hooks {
        std::function<bool()> servicesStarted; // links wait until this is true
        std::function<bool()> automationOn;    // "displays_automation"
        std::function<void(const QString&)> run; // parse and run one link; the reply is dropped
    };

    explicit LinkIntake(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Links handed to the program (its own command line or another instance).
    void open(const QStringList& links);
    // After the services started: runs the queued links and empties the queue. Answers
    // whether any were queued (the main window then stays hidden).
    bool runPending();
    const QStringList& pending() const { return pending_; }

private:
    void run(const QStringList& links);

    Hooks hooks_;
    QStringList pending_;
};

} // namespace vistrel
