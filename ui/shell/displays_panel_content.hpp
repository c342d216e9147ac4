#pragma once
// The display list of the menu-bar panel: one row per connected display. The controls of
// each row come with the display services; until then each row shows the display's name.

#include <QWidget>

#include <vector>

#include "ui/shell/main_window.hpp"

class QVBoxLayout;

namespace vistrel {

class DisplaysPanelContent : public QWidget {
    Q_OBJECT
public:
    explicit DisplaysPanelContent(QWidget* parent = nullptr);
    void setDisplays(const std::vector<SidebarDisplay>& displays);

private:
    QVBoxLayout* rows_ = nullptr;
};

} // namespace vistrel
