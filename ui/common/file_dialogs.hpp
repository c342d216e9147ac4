#pragma once
// The program's file dialogs: they start in the user's home (or the folder of it a file
// belongs in, when that folder exists), never in the folder the program happens to run in,
// and Qt's own dialog opens wide enough that its columns (name, size, type, date) show whole.
// Each call is modal and answers the chosen path, empty when cancelled.

#include <QFileDialog>
#include <QString>

#include <memory>

class QWidget;

namespace vistrel::file_dialogs {

// Where a dialog for a file called `name` starts: in ~/Documents when `documents` is set and
// that folder exists, else in the home folder. An empty name: the folder itself.
QString startPath(const QString& name = {}, bool documents = false);

// The dialog itself, not shown yet (tests look at it; the calls below show it).
std::unique_ptr<QFileDialog> make(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                                  const QString& start, const QString& filter = {});

// An existing file to open.
QString openFile(QWidget* parent, const QString& title, const QString& filter = {});
// A file to write, the dialog starting at `suggested` (a name, placed by startPath).
QString saveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter = {},
                 bool documents = false);

} // namespace vistrel::file_dialogs
