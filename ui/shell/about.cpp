#include "ui/shell/about.hpp"

#include <QCoreApplication>
#include <QMessageBox>

#include "services/language/app_locale.hpp"

namespace vistrel::AboutWindow {
namespace {
QString& backend() {
    static QString text;
    return text;
}
} // namespace

void setBackendDescription(const QString& text) { backend() = text; }

void show() {
    QString body = QStringLiteral("<b>Vistrel</b> %1").arg(QStringLiteral(VISTREL_VERSION));
    if (!backend().isEmpty()) body += QStringLiteral("<br>") + backend().toHtmlEscaped();
    QMessageBox::about(nullptr, AppLocale::localized("About Vistrel"), body);
}

} // namespace vistrel::AboutWindow
