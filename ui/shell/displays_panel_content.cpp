/*
 * Shows one bold label per display in a vertical column, or a single greyed line when there are
 * none; every setDisplays call builds the column anew, and the constructor starts it with an empty
 * list.
 */
#include "ui/shell/displays_panel_content.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "services/language/app_locale.hpp"

namespace vistrel {

DisplaysPanelContent::DisplaysPanelContent(QWidget* parent) : QWidget(parent) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(14, 8, 14, 8);
    rows_->setSpacing(6);
    setDisplays({});
}

void DisplaysPanelContent::setDisplays(const std::vector<SidebarDisplay>& displays) {
    // takeAt only detaches an entry from the layout, so the label and its layout item are both
    // deleted here.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (displays.empty()) {
        auto* none = new QLabel(AppLocale::localized("No displays"), this);
        none->setEnabled(false);
        rows_->addWidget(none);
    }
    for (const auto& display : displays) {
        auto* row = new QLabel(display.name, this);
        row->setObjectName(QStringLiteral("display:") + display.key);
        QFont font = row->font();
        font.setBold(true);
        row->setFont(font);
        rows_->addWidget(row);
    }
    updateGeometry();
}

} // namespace vistrel
