#pragma once
// One row of the Shortcuts page: a title and the global combination of one hot key, which
// the user records from the keyboard (a key with Control, Alt or Super, Shift allowed too;
// Escape cancels) or removes. A combination another row has is refused with a warning that
// names it; one the machine would not register (another program holds it) is kept and
// warned about. Every change goes through the hot-key manager; the row stores nothing.
// While it records, the program's own hot keys let their keys through and the row's window
// takes the keyboard, so every combination reaches the row, whoever holds it otherwise.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "services/hotkeys/hot_key.hpp"

class QEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;
class QWindow;

namespace vistrel {

class HotKeyManager;

class HotKeyRecorderRow : public QWidget {
    Q_OBJECT
public:
    // `ownerTitle` names the owner of a combination for the first warning (a key → its title).
    HotKeyRecorderRow(QString title, QString key, HotKeyManager& manager,
                      std::function<QString(const QString& key)> ownerTitle, QWidget* parent = nullptr);
    ~HotKeyRecorderRow() override;

    const QString& key() const { return key_; }
    bool isRecording() const { return recording_; }
    void startRecording();
    void stopRecording();
    // What a key-down while recording makes: nothing when it is not a combination to record.
    static std::optional<HotKey> combinationOf(const QKeyEvent& event);
    // Records `hotKey` for this row, unless another key owns it.
    void record(const HotKey& hotKey);

    QPushButton* mainButton() const { return main_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* removeButton() const { return remove_; }
    // The warning shown under the row; empty when none.
    QString warning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QString key_;
    HotKeyManager& manager_;
    std::function<QString(const QString&)> ownerTitle_;
    bool recording_ = false;
    bool filtering_ = false;
    std::shared_ptr<void> recordingHold_;
    QPointer<QWindow> keyboardGrab_;
    std::optional<QString> takenBy_;
    QLabel* title_ = nullptr;
    QPushButton* main_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QToolButton* remove_ = nullptr;
    QWidget* warningBox_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    QLabel* warningText_ = nullptr;
};

} // namespace vistrel
