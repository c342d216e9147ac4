#pragma once
// The log window: what this process logged since it started, with a search field, the
// "Problems only" switch, Copy and Clear. Made on the first show() and kept; closing it
// only hides it and stops the reading, which the next show() starts again.

#include <QAbstractTableModel>
#include <QWidget>

#include "services/shell/log_model.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vistrel {

class Preferences;

// The shown lines as rows of time, category and message.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LogTableModel(LogModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void reload();
    const std::vector<LogLine>& rows() const { return rows_; }

private:
    LogModel& model_;
    std::vector<LogLine> rows_;
};

class LogWindow : public QWidget {
    Q_OBJECT
public:
    // The window's frame is kept in `preferences` (null: not kept).
    explicit LogWindow(LogModel& model, Preferences* preferences = nullptr, QWidget* parent = nullptr);

    LogModel& model() const { return model_; }
    QTableView* view() const { return view_; }
    // Puts the shown lines on the clipboard in the copy-text format.
    void copyShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void linesChanged();
    void update();

    LogModel& model_;
    Preferences* preferences_;
    LogTableModel* table_ = nullptr;
    QLineEdit* search_ = nullptr;
    QCheckBox* problems_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* clear_ = nullptr;
    QTableView* view_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* note_ = nullptr;
    std::uint64_t lastID_ = 0;
};

class LogWindowController {
public:
    // The window's frame is kept in `preferences` (null: not kept).
    explicit LogWindowController(LogModel& model, Preferences* preferences = nullptr)
        : model_(model), preferences_(preferences) {}

    // Makes the window the first time, starts the reading and brings the window forward.
    void show();
    LogWindow* window() const { return window_; }

private:
    LogModel& model_;
    Preferences* preferences_;
    LogWindow* window_ = nullptr;
};

} // namespace vistrel
