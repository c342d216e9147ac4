#pragma once
// The question before a picture or a virtual screen is deleted: one destructive "Delete"
// button beside Cancel. Tests answer it through setDeletionConfirmer.

#include <functional>

#include <QString>

class QPushButton;
class QWidget;

namespace vistrel {

// True when the user chose Delete.
bool confirmDeletion(QWidget* parent, const QString& question);

// The delete button of an editor (its text is the editor's to set): asks `question`, a text
// marked for translation, and calls `remove` when the user chose Delete.
QPushButton* confirmedDeleteButton(QWidget* editor, const char* question, std::function<void()> remove);

// Answers every later question instead of asking (an empty function asks again).
void setDeletionConfirmer(std::function<bool(const QString& question)> answer);

} // namespace vistrel
