/*
 * Puts a yes-or-no question before a deletion and runs the deletion only on Delete. A function set
 * through setDeletionConfirmer replaces the dialog; confirmedDeleteButton ties question and
 * deletion to a button's click.
 */
#include "ui/pictures/confirm_delete.hpp"

#include <QMessageBox>
#include <QPushButton>

#include "services/language/app_locale.hpp"
#include "ui/common/section_style.hpp"

namespace vistrel {

namespace {

std::function<bool(const QString&)>& confirmer() {
    static std::function<bool(const QString&)> answer;
    return answer;
}

} // namespace

void setDeletionConfirmer(std::function<bool(const QString&)> answer) { confirmer() = std::move(answer); }

bool confirmDeletion(QWidget* parent, const QString& question) {
    if (confirmer()) return confirmer()(question);
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(question);
    QPushButton* remove = box.addButton(AppLocale::localized("Delete"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return at once deletes nothing.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == remove;
}

QPushButton* confirmedDeleteButton(QWidget* editor, const char* question, std::function<void()> remove) {
    auto* button = new QPushButton(editor);
    button->setObjectName(QStringLiteral("delete"));
    button->setIcon(themedIcon("edit-delete", QStyle::SP_TrashIcon, editor));
    // With the editor as context, the connection ends with it. The question pointer is kept for
    // later clicks, when it is translated, so it must outlive the button.
    QObject::connect(button, &QPushButton::clicked, editor, [editor, question, remove = std::move(remove)] {
        if (confirmDeletion(editor, AppLocale::localized(question))) remove();
    });
    return button;
}

} // namespace vistrel
