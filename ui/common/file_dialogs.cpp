#include "ui/common/file_dialogs.hpp"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

namespace vistrel::file_dialogs {

namespace {

// Qt's own dialog at its first size cuts the size and type columns ("14....KiB").
constexpr int kWidth = 820;
constexpr int kHeight = 500;

// Once the dialog is shown (Qt's own: a native dialog has no such widgets), the list's
// columns take the width their contents need and the name column the rest.
void widenColumns(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details) return;
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// Qt makes its dialog's widgets when it finds no native dialog to show, at the latest as the
// dialog shows: the columns are set then.
class WidenOnShow final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) widenColumns(*dialog);
        return false;
    }
};

QString run(std::unique_ptr<QFileDialog> dialog) {
    if (dialog->exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace

QString startPath(const QString& name, bool documents) {
    QString folder = QDir::homePath();
    if (documents) {
        const QString place = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!place.isEmpty() && QFileInfo(place).isDir()) folder = place;
    }
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

std::unique_ptr<QFileDialog> make(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                                  const QString& start, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, QString(), filter);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QFileInfo place(start);
    if (place.isDir()) {
        dialog->setDirectory(place.absoluteFilePath());
    } else {
        dialog->setDirectory(place.absolutePath());
        dialog->selectFile(place.fileName());
    }
    dialog->resize(dialog->sizeHint().expandedTo(QSize(kWidth, kHeight)));
    widenColumns(*dialog);
    dialog->installEventFilter(new WidenOnShow(dialog.get()));
    return dialog;
}

QString openFile(QWidget* parent, const QString& title, const QString& filter) {
    return run(make(parent, title, QFileDialog::AcceptOpen, startPath(), filter));
}

QString saveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter, bool documents) {
    return run(make(parent, title, QFileDialog::AcceptSave, startPath(suggested, documents), filter));
}

} // namespace vistrel::file_dialogs
