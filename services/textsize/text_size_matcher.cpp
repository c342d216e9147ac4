/*
 * Follows display changes and, when a member of a matching group gets a new resolution, switches
 * the other members to modes with equally large text. A change runs from displaysChanged, which
 * stores the source key, through matchWhenSettled, which holds it back while a revert is pending,
 * to match, which picks the modes and applies them in one call. The watch is shared by all of
 * this: it is given a baseline in start and is told of each size the matcher itself is about to
 * cause, so these do not start another round.
 */
#include "services/textsize/text_size_matcher.hpp"

#include <algorithm>

#include <QTimer>

#include "core/common/text.hpp"
#include "core/common/log.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

} // namespace

TextSizeMatcher::TextSizeMatcher(DisplayManager& manager, SettingsViewModel& settings, DisplaySafety& safety,
                                 ModeController& modes, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings), safety_(safety), modes_(modes) {}

TextSizeMatcher::~TextSizeMatcher() {
    if (retry_) retry_->stop();
}

void TextSizeMatcher::start() {
    // A second call would append a second handler and replace the baseline, so it does nothing.
    if (started_) return;
    started_ = true;
    watch_.source(sizes(), ResolutionWatch::Clock::now()); // the baseline
    // The handler stays with the manager and may run after this object is gone; the guarded
    // pointer then reads null and the call is dropped.
    QPointer<TextSizeMatcher> self(this);
    manager_.appendChangeHandler([self](bool) {
        if (self) self->displaysChanged();
    }, staticMetaObject.className());
}

std::map<std::string, Size> TextSizeMatcher::sizes() const {
    std::map<std::string, Size> result;
    for (const auto& d : manager_.displays()) result.emplace(d.key, Size{d.bounds.width, d.bounds.height});
    return result;
}

bool TextSizeMatcher::isActive(const DisplayGroup& group, const std::vector<DisplayInfo>& displays) {
    std::vector<std::string> connected;
    for (const auto& d : displays) {
        // An unrelated virtual display is left out of the comparison. With group {A, B} and A, B
        // and virtual V connected, the rule is tested against A and B alone.
        if (d.kind == DisplayKind::virtualDisplay && !contains(group.displays, d.key)) continue;
        connected.push_back(d.key);
    }
    return group.isActive(connected);
}


void TextSizeMatcher::displaysChanged() {
    const auto source = watch_.source(sizes(), ResolutionWatch::Clock::now());
    if (!source) return;
    for (const auto& group : settings_.settings().displayGroups) {
        if (group.matchTextSize && contains(group.displays, *source)) {
            // There is one slot, so a newer source replaces one still waiting. The first matching
            // group is enough here, because match goes through all groups again.
            waitingSource_ = *source;
            matchWhenSettled();
            return;
        }
    }
}

void TextSizeMatcher::matchWhenSettled() {
    // This may be running inside the old timer's own timeout, so the timer is deleted later, from
    // the event loop, and not at once. Clearing the pointer also makes isRetrying false until a
    // new timer is made.
    if (retry_) {
        retry_->stop();
        retry_->deleteLater();
        retry_ = nullptr;
    }
    if (!waitingSource_) return;
    if (!safety_.hasPendingRevert()) {
        // Copied and cleared before match runs, so that a source noted during that call would not
        // be wiped afterwards.
        const std::string source = *waitingSource_;
        waitingSource_.reset();
        match(source);
        return;
    }
    // Single shot, because each timeout comes back through this method, which makes a new timer if
    // a revert is still pending. The source stays stored meanwhile.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { matchWhenSettled(); });
    timer->start(retryInterval_);
    retry_ = timer;
}

std::string TextSizeMatcher::shownName(const DisplayInfo& display) const {
    auto profile = manager_.profile(display);
    if (profile.name && !profile.name->empty()) return *profile.name;
    return display.systemName;
}

void TextSizeMatcher::match(const std::string& sourceKey) {
    // The source may have been disconnected during the wait; there is then nothing to match
    // against.
    const auto source = manager_.display(std::string_view(sourceKey));
    if (!source) return;

    const auto& displays = manager_.displays();
    std::vector<std::string> targets;
    for (const auto& group : settings_.settings().displayGroups) {
        if (!group.matchTextSize || !contains(group.displays, sourceKey) || !isActive(group, displays)) continue;
        // Targets are gathered over all active groups without repeats. For source A with groups
        // {A, B, C} and {A, C, D} the list is B, C, D.
        for (const auto& key : group.displays)
            if (key != sourceKey && !contains(targets, key)) targets.push_back(key);
    }

    std::vector<ModeController::Change> changes;
    for (const auto& key : targets) {
        const auto target = manager_.display(std::string_view(key));
        if (!target || target->mirrorOf || target->kind == DisplayKind::airPlay) continue;
        const auto mode = modes_.textSizeMatch(*target, *source, kTolerance);
        if (!mode) continue;
        const auto now = modes_.current(target->id);
        // A display already in the wanted mode is left out. If that holds for every target, the
        // list stays empty and no change is requested at all.
        if (now && now->number == mode->number) continue;
        changes.push_back({*mode, *target});
    }
    if (changes.empty()) return;

    const auto now = ResolutionWatch::Clock::now();
    std::vector<std::pair<std::string, Size>> previous;
    // Must come before setTogether: the watch has to know the coming sizes by the time the change
    // handler reports them. The present sizes are kept for the callback, since bounds will differ
    // after the switch.
    for (const auto& change : changes) {
        watch_.expect(Size{static_cast<double>(change.mode.width), static_cast<double>(change.mode.height)},
                      change.display.key, now);
        previous.emplace_back(change.display.key, Size{change.display.bounds.width, change.display.bounds.height});
    }

    QString title = AppLocale::localized("Text as big as on %1").arg(QString::fromStdString(shownName(*source))) +
                    QStringLiteral(": ");
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i) title += QStringLiteral(", ");
        title += QString::fromStdString(shownName(changes[i].display));
    }

    log::info("matching text size on %s", text::counted(changes.size(), "display", "displays"));

    QPointer<TextSizeMatcher> self(this);
    // The callback owns its copy of the old sizes and guards the matcher, as it can run long after
    // this method has returned.
    modes_.setTogether(changes, title, [self, previous] {
        if (!self) return;
        // The reverted sizes are this program's own doing, not a new change to match.
        const auto at = ResolutionWatch::Clock::now();
        for (const auto& [key, size] : previous) self->watch_.expect(size, key, at);
    });
}

} // namespace vistrel
