#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the way Quit does: the handler only writes
// the signal's number into a pipe, and the event loop reads it and quits normally, so the
// clean-up runs on the main thread.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vistrel {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `onSignal` runs in the event loop with the signal's number.
    explicit QuitSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

    bool installed() const { return notifier_ != nullptr; }

    // From the first moment of the start until a QuitSignals exists: the same signals end
    // the process at once with status 0 (nothing is applied yet), never by the signal.
    static void catchEarly();

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vistrel
