/*
 * Supplies the title keys of the sidebar sections and changes the current selection, signalling
 * only when it differs.
 */
#include "services/shell/navigation_state.hpp"

#include <QCoreApplication>

namespace vistrel {

QString SidebarSection::title() const {
    switch (kind) {
    // Display pages have no fixed title; the other cases return the untranslated key, which
    // QT_TRANSLATE_NOOP merely marks for the translation tools.
    case Kind::display: return {};
    case Kind::arrangement: return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "Arrangement"));
    case Kind::virtualScreens: return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "Virtual Screens"));
    case Kind::pictureInPicture: return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "Picture in Picture"));
    case Kind::shortcuts: return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "Shortcuts"));
    case Kind::automation: return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "Automation"));
    case Kind::settings: return QStringLiteral(QT_TRANSLATE_NOOP("Vistrel", "Settings"));
    }
    return {};
}

void AppNavigationState::setSidebarSelection(std::optional<SidebarSection> section) {
    // Compares by section equality, so two different display keys count as a change, while two
    // empty selections do not.
    if (section == selection_) return;
    selection_ = std::move(section);
    emit sidebarSelectionChanged();
}

} // namespace vistrel
