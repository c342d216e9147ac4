#include "ui/common/editor_list.hpp"

#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/language/app_locale.hpp"

namespace vistrel {

QFrame* framedBlock(QWidget* block) {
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
    remove->setAccessibleName(AppLocale::localized("Remove"));
    remove->setFocusPolicy(Qt::StrongFocus);
    return remove;
}

} // namespace vistrel
