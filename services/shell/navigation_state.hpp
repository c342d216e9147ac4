#pragma once
// Which section the main window's sidebar shows. The one way to open the main window at
// a section: show the window first, then assign the section here.

#include <QObject>

#include <optional>

#include "services/shell/sidebar_section.hpp"

namespace vistrel {

class AppNavigationState : public QObject {
    Q_OBJECT
public:
    explicit AppNavigationState(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<SidebarSection>& sidebarSelection() const { return selection_; }
    // Assigning the value already held changes nothing and notifies nobody.
    void setSidebarSelection(std::optional<SidebarSection> section);

signals:
    void sidebarSelectionChanged();

private:
    std::optional<SidebarSection> selection_;
};

} // namespace vistrel
