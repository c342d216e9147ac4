/*
 * Copies new entries from the log store into a bounded list and filters that list on demand. A
 * timer drives read(), which asks the store for what follows lastSequence_ and signals once per
 * batch. The filters never touch the stored lines: shown() works out the visible ones at each
 * call, and shownText() builds on it.
 */
#include "services/shell/log_model.hpp"

#include <QDateTime>
#include <QTimeZone>

namespace vistrel {

LogModel::LogModel(log::Store& store, QObject* parent) : QObject(parent), store_(store) {}

void LogModel::setSearch(const QString& text) {
    if (text == search_) return;
    // Kept as typed; only shown() trims it, so an added trailing space still signals a change.
    search_ = text;
    emit filterChanged();
}

void LogModel::setProblemsOnly(bool on) {
    if (on == problemsOnly_) return;
    problemsOnly_ = on;
    emit filterChanged();
}

QString LogModel::copyText(const LogLine& line) {
    const QString time = QDateTime::fromMSecsSinceEpoch(line.unixMillis, QTimeZone::utc()).toString(QStringLiteral("HH:mm:ss.zzz"));
    return time + QStringLiteral("  ") + QString::fromStdString(line.category) + QStringLiteral("  ") +
           QString::fromStdString(line.message);
}

std::vector<LogLine> LogModel::shown() const {
    // Spaces and tabs only: a line break typed into the search stays part of it.
    qsizetype first = 0;
    qsizetype last = search_.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(search_[first])) ++first;
    while (last > first && blank(search_[last - 1])) --last;
    // For two spaces, "usb" and a tab, first is 2 and last is 5, which leaves "usb". With blanks
    // alone first meets last, the query is empty and no line is dropped for its text.
    const QString query = search_.mid(first, last - first);

    std::vector<LogLine> out;
    for (const LogLine& line : lines_) {
        if (problemsOnly_ && !line.isProblem()) continue;
        // Matched against the copy text, so a search can also hit the time or the category.
        if (!query.isEmpty() && !copyText(line).contains(query, Qt::CaseInsensitive)) continue;
        out.push_back(line);
    }
    return out;
}

QString LogModel::shownText() const {
    QStringList texts;
    for (const LogLine& line : shown()) texts.append(copyText(line));
    return texts.join(QLatin1Char('\n'));
}

void LogModel::read() {
    const auto entries = store_.since(lastSequence_);
    if (entries.empty()) return;
    for (const auto& entry : entries) {
        lines_.push_back({entry.sequence, entry.unixMillis, entry.level, std::string(log::categoryName(entry.area)), entry.message});
        lastSequence_ = std::max(lastSequence_, entry.sequence);
    }
    // With 2003 lines the first 3 go, which are the ones read earliest.
    if (lines_.size() > kMaximumLines)
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - kMaximumLines));
    emit linesChanged();
}

void LogModel::clear() {
    if (lines_.empty()) return;
    // lastSequence_ stays as it is; reset to 0, it would make the next read fetch the cleared
    // lines the store still holds.
    lines_.clear();
    emit linesChanged();
}

void LogModel::startRefresh() {
    if (timer_) return;
    // The timer first fires a full interval after its start, so this read fills the list at once.
    read();
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &LogModel::read);
    timer_->start();
}

void LogModel::stopRefresh() {
    delete timer_;
    // The pointer doubles as the running flag; left set, it would make startRefresh() return early
    // and use a deleted timer later.
    timer_ = nullptr;
}

} // namespace vistrel
