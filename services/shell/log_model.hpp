#pragma once
// What the log window shows: the lines this process logged since it started, read from the
// in-process log store by sequence number (so lines that share a time stamp are never
// skipped and a store that drops its oldest lines costs nothing but those lines), at most
// the newest 2000, with the text filter and the "Problems only" switch. It reads only
// while the window is open: once when the refresh starts, then every 2 seconds.

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "core/common/log.hpp"

namespace vistrel {

struct LogLine {
    std::uint64_t id = 0;          // the store's sequence number: unique, increasing
    std::int64_t unixMillis = 0;
    log::Level level = log::Level::info;
    std::string category;
    std::string message;
    friend bool operator==(const LogLine&, const LogLine&) = default;

    bool isProblem() const { return level == log::Level::error || level == log::Level::fault; }
};

class LogModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaximumLines = 2000;
    static constexpr int kRefreshMs = 2000;

    explicit LogModel(log::Store& store, QObject* parent = nullptr);

    const std::vector<LogLine>& lines() const { return lines_; }
    const QString& search() const { return search_; }
    bool problemsOnly() const { return problemsOnly_; }
    void setSearch(const QString& text);
    void setProblemsOnly(bool on);

    // The lines that pass the filters, in order.
    std::vector<LogLine> shown() const;
    // Time (UTC, "14:05:32.123"), two spaces, category, two spaces, message.
    static QString copyText(const LogLine& line);
    // The copy texts of the shown lines joined by line feeds (none after the last).
    QString shownText() const;

    // Reads the lines logged after the last one read; the oldest go beyond 2000.
    void read();
    // Empties the list; lines already read do not come back, later ones do.
    void clear();

    // The refresh of an open window: reads at once, then every 2 seconds until stopped.
    // Starting it again while it runs does nothing.
    void startRefresh();
    void stopRefresh();
    bool isRefreshing() const { return timer_ != nullptr; }

signals:
    void linesChanged();
    void filterChanged();

private:
    log::Store& store_;
    std::vector<LogLine> lines_;
    std::uint64_t lastSequence_ = 0;
    QString search_;
    bool problemsOnly_ = false;
    QTimer* timer_ = nullptr;
};

} // namespace vistrel
