/*
 * Small makers for the display page's sections: they turn text and resolutions into Qt strings,
 * and build boxes, labels and check boxes already named and set up. Each widget belongs to the
 * parent passed in.
 */
#include "ui/display/display_section_parts.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>

#include "services/language/app_locale.hpp"

namespace vistrel::display_parts {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Names the widgets of a resolution's row in the list.
QString resolutionKey(const DisplayResolution& r) {
    // The HiDPI flag is part of the key because two modes can share a size: 1920x1080h and
    // 1920x1080 are different rows.
    return QStringLiteral("%1x%2%3").arg(r.width).arg(r.height).arg(r.isHiDPI ? "h" : "");
}

QGroupBox* section(const char* title, const char* name, QWidget* parent) {
    // The title is a translation key, looked up here; toggle() takes text already translated.
    auto* box = new QGroupBox(AppLocale::localized(title), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* valueLabel(const QString& text, QWidget* parent, bool mono) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits of equal width keep a changing value from shifting.
    if (mono) label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

QCheckBox* toggle(const QString& text, const char* name, bool on, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    // Set before the caller can connect to toggled, so the first state triggers no handler.
    box->setChecked(on);
    return box;
}

const char* panelControlTitle(DisplayPanelControl control) {
    // Gives the key, not the translated text.
    switch (control) {
    case DisplayPanelControl::brightness: return QT_TRANSLATE_NOOP("Vistrel", "Brightness");
    case DisplayPanelControl::volume: return QT_TRANSLATE_NOOP("Vistrel", "Volume");
    case DisplayPanelControl::resolution: return QT_TRANSLATE_NOOP("Vistrel", "Resolution");
    case DisplayPanelControl::refreshRate: return QT_TRANSLATE_NOOP("Vistrel", "Refresh rate");
    case DisplayPanelControl::input: return QT_TRANSLATE_NOOP("Vistrel", "Input");
    case DisplayPanelControl::preset: return QT_TRANSLATE_NOOP("Vistrel", "Reference preset");
    case DisplayPanelControl::hiDPI: return QT_TRANSLATE_NOOP("Vistrel", "HiDPI switch");
    case DisplayPanelControl::notch: return QT_TRANSLATE_NOOP("Vistrel", "Notch area switch");
    case DisplayPanelControl::xdr: return QT_TRANSLATE_NOOP("Vistrel", "XDR switch");
    case DisplayPanelControl::more:
        return QT_TRANSLATE_NOOP("Vistrel", "Menu with rotation, main display, mirror and switch off");
    }
    // A value without a case gives an empty string, not null.
    return "";
}

} // namespace vistrel::display_parts
