/*
 * Makes the buttons, column and frame shared by pages of record editors, each owned by the parent,
 * page or block passed in, so callers delete nothing.
 */
#include "ui/common/editor_list.hpp"

#include <QFrame>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/language/app_locale.hpp"

namespace vistrel {

QToolButton* newRecordButton(QWidget* parent, QMenu*& menu) {
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(themedIcon("list-add", QStyle::SP_FileDialogNewFolder, parent));
    // Handed back through the reference parameter, still empty, for the caller to fill; the button
    // owns it.
    menu = new QMenu(button);
    button->setMenu(menu);
    return button;
}

QVBoxLayout* addEditorColumn(QBoxLayout* page) {
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    page->addLayout(column);
    return column;
}

QFrame* framedBlock(QWidget* block) {
    // Becomes the block's layout, so the block must not have one yet: Qt does not replace an
    // existing layout.
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(block);
    frame->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(frame);
    return frame;
}

QToolButton* blockRemoveButton(QWidget* parent) {
    auto* remove = new QToolButton(parent);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setIcon(themedIcon("list-remove", QStyle::SP_DialogDiscardButton, parent));
    remove->setAutoRaise(true);
    remove->setToolTip(AppLocale::localized("Remove"));
    // The button has no text, so screen readers need this name.
    remove->setAccessibleName(AppLocale::localized("Remove"));
    remove->setFocusPolicy(Qt::StrongFocus);
    return remove;
}

} // namespace vistrel
