#include "app/link_intake.hpp"

namespace vistrel {

bool isDisplayLink(const QString& link) {
    // Read the scheme and host from the text itself: QUrl folds both to lower case, and
    // a link that differs only in letter case must be ignored.
    const qsizetype colon = link.indexOf(u':');
    if (colon <= 0 || link.left(colon) != QLatin1String("vistrel")) return false;
    if (link.mid(colon + 1, 2) != QLatin1String("//")) return false;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < link.size() && link[end] != u'/' && link[end] != u'?' && link[end] != u'#') ++end;
    return link.mid(start, end - start) == QLatin1String("display");
}

void LinkIntake::open(const QStringList& links) {
    QStringList kept;
    for (const QString& link : links) {
        if (isDisplayLink(link)) kept.append(link);
    }
    if (kept.isEmpty()) return;
    if (hooks_.servicesStarted && hooks_.servicesStarted()) {
        run(kept);
    } else {
        pending_.append(kept);
    }
}

bool LinkIntake::runPending() {
    const QStringList links = std::exchange(pending_, {});
    run(links);
    return !links.isEmpty();
}

void LinkIntake::run(const QStringList& links) {
    if (links.isEmpty()) return;
    if (!hooks_.automationOn || !hooks_.automationOn()) return; // dropped without a word
    for (const QString& link : links) {
        if (hooks_.run) hooks_.run(link);
    }
}

} // namespace vistrel
