/*
 * Draws the section from the display, the typed text and the status last read from the installer.
 * redraw turns these into visible rows, icons and button states; toAdd works out the list both for
 * that drawing and for an installation, so the two follow the same rule. An action sets message_
 * and then calls readStatus, which asks the installer again and ends in redraw; a language change
 * goes through retranslate, which ends there too. Typing goes straight to redraw, so a keystroke
 * recomputes the list but leaves the status as last read.
 */
#include "ui/tools/scaling_section.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "services/language/app_locale.hpp"
#include "ui/common/section_style.hpp"

namespace vistrel {
namespace {

// A width of 1600 and a height of 1000 read "1600 × 1000".
QString sizeText(const OverrideInstaller::Size& size) {
    return QStringLiteral("%1 \u00d7 %2").arg(size.width).arg(size.height);
}

} // namespace

// The installer is kept by reference and used by later calls, so it must outlive the section; the
// display is copied. Labels and buttons are made without text here, which retranslate supplies.
ScalingSection::ScalingSection(const DisplayInfo& display, const OverrideInstaller& installer, QWidget* parent)
    : QGroupBox(parent), display_(display), installer_(installer) {
    setObjectName(QStringLiteral("scalingSection"));
    auto* layout = new QVBoxLayout(this);

    explanation_ = new QLabel(this);
    makeSecondary(explanation_, true);
    layout->addWidget(explanation_);

    auto* experimental = new QWidget(this);
    auto* experimentalRow = new QHBoxLayout(experimental);
    experimentalRow->setContentsMargins(0, 0, 0, 0);
    experimentalIcon_ = new QLabel(experimental);
    setSymbol(experimentalIcon_, themedIcon("applications-science", QStyle::SP_MessageBoxInformation, this));
    experimentalRow->addWidget(experimentalIcon_, 0, Qt::AlignTop);
    experimental_ = new QLabel(experimental);
    makeSecondary(experimental_, false);
    experimentalRow->addWidget(experimental_, 1);
    layout->addWidget(experimental);

    auto* grid = new QGridLayout();
    toAddTitle_ = new QLabel(this);
    toAddValue_ = new QLabel(this);
    toAddValue_->setObjectName(QStringLiteral("toAdd"));
    toAddValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(toAddTitle_, 0, 0);
    grid->addWidget(toAddValue_, 0, 1);
    alsoAddTitle_ = new QLabel(this);
    extra_ = new QLineEdit(this);
    extra_->setObjectName(QStringLiteral("extraSizes"));
    extra_->setAlignment(Qt::AlignRight);
    alsoAddTitle_->setBuddy(extra_);
    grid->addWidget(alsoAddTitle_, 1, 0);
    grid->addWidget(extra_, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* actions = new QHBoxLayout();
    statusIcon_ = new QLabel(this);
    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("status"));
    makeSecondary(statusText_, false);
    actions->addWidget(statusIcon_, 0, Qt::AlignTop);
    actions->addWidget(statusText_, 1);
    removeButton_ = new QPushButton(this);
    removeButton_->setObjectName(QStringLiteral("remove"));
    removeButton_->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete"), style()->standardIcon(QStyle::SP_TrashIcon)));
    installButton_ = new QPushButton(this);
    installButton_->setObjectName(QStringLiteral("install"));
    installButton_->setIcon(
        QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
    actions->addWidget(removeButton_);
    actions->addWidget(installButton_);
    layout->addLayout(actions);

    message_label_ = new QLabel(this);
    message_label_->setObjectName(QStringLiteral("message"));
    message_label_->setWordWrap(true);
    layout->addWidget(message_label_);

    footer_ = new QLabel(this);
    makeSecondary(footer_, true);
    layout->addWidget(footer_);

    connect(extra_, &QLineEdit::textChanged, this, &ScalingSection::redraw);
    connect(installButton_, &QPushButton::clicked, this, &ScalingSection::install);
    connect(removeButton_, &QPushButton::clicked, this, &ScalingSection::remove);

    // readStatus already redraws, so it comes after the widgets that redraw touches have been
    // made.
    readStatus();
    retranslate();
}

bool ScalingSection::shows(const DisplayInfo& display, const OverrideInstaller& installer) {
    const bool kind = display.kind == DisplayKind::builtIn || display.kind == DisplayKind::external ||
                      display.kind == DisplayKind::tv;
    return kind && installer.isAvailable();
}

void ScalingSection::setDisplay(const DisplayInfo& display) {
    // Compared before display_ is overwritten. With the same id the status is not read again, but
    // the list to add may differ with the new description, so the redraw below happens either way.
    const bool otherDisplay = display.id != display_.id;
    display_ = display;
    if (otherDisplay) readStatus();
    redraw();
}

// Parses the line edit on each call and keeps no result, so the caller gets the list for the text
// and display of this moment.
std::vector<OverrideInstaller::Size> ScalingSection::toAdd() const {
    return installer_.sizes(display_, ScaledResolutions::typedSizes(extra_->text().toStdString()));
}

// message_ gets the untranslated key, which QT_TRANSLATE_NOOP only marks for translation; redraw
// looks it up, so the message follows a later language change. A built-in panel can't be
// unplugged, so its message offers the restart alone.
void ScalingSection::install() {
    const bool ok = installer_.install(toAdd(), display_);
    if (!ok) message_ = QT_TRANSLATE_NOOP("Vistrel", "Nothing was installed.");
    else if (display_.kind == DisplayKind::builtIn)
        message_ = QT_TRANSLATE_NOOP("Vistrel", "Installed. Restart the computer to see the new resolutions.");
    else
        message_ = QT_TRANSLATE_NOOP(
            "Vistrel", "Installed. Unplug the display and plug it back in, or restart the computer, to see the new resolutions.");
    // Done after a failure as well as a success, because this also draws the new message.
    readStatus();
}

void ScalingSection::remove() {
    const bool ok = installer_.remove(display_);
    message_ = ok ? QT_TRANSLATE_NOOP("Vistrel", "Removed. The resolutions go after a restart.")
                  : QT_TRANSLATE_NOOP("Vistrel", "Nothing was changed.");
    readStatus();
}

void ScalingSection::readStatus() {
    status_ = installer_.status(display_);
    redraw();
}

void ScalingSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QGroupBox::changeEvent(event);
}

// Sets the texts that don't depend on state, then leaves the rest to redraw, since counts, status
// and message are worded there.
void ScalingSection::retranslate() {
    setTitle(AppLocale::localized("More Resolutions"));
    explanation_->setText(AppLocale::localized(
        "The system offers a handful of sharp resolutions for a display. Vistrel can add many more in between, in the "
        "display's own shape, for a finer choice between larger text and more space. They are added to a system file "
        "for this model of display, so they stay after Vistrel is gone, until removed here."));
    experimental_->setText(AppLocale::localized(
        "Experimental: the file follows the system's own for this computer's display, but installing it has not been "
        "tried yet."));
    toAddTitle_->setText(AppLocale::localized("To add"));
    alsoAddTitle_->setText(AppLocale::localized("Also add"));
    extra_->setAccessibleName(AppLocale::localized("Sizes"));
    extra_->setPlaceholderText(QStringLiteral("1600x1000, 2048x1280"));
    footer_->setText(AppLocale::localized(
        "The system asks for an administrator's password each time. The file applies to every display of this model "
        "and every user of this computer. A resolution can't be larger than the panel itself."));
    redraw();
}

void ScalingSection::redraw() {
    const auto list = toAdd();
    toAddTitle_->setVisible(!list.empty());
    toAddValue_->setVisible(!list.empty());
    if (!list.empty()) {
        // One size reads "1 size: 1600 × 1000"; with more, the count and the first and last
        // entries in the installer's order are given. The first arg fills %1, the lowest marker
        // left, and the two-string arg then fills %2 and %3 together.
        toAddValue_->setText(list.size() == 1
                                 ? AppLocale::localized("1 size: %1").arg(sizeText(list.front()))
                                 : AppLocale::localized("%1 sizes, from %2 to %3")
                                       .arg(static_cast<qlonglong>(list.size()))
                                       .arg(sizeText(list.front()), sizeText(list.back())));
    }

    // byVistrel is asked first because it decides over installed: when both are set, the size
    // count is shown and not the notice about another tool.
    if (status_.byVistrel) {
        setSymbol(statusIcon_, themedIcon("emblem-default-symbolic", QStyle::SP_DialogApplyButton, this));
        statusText_->setText(status_.sizes.size() == 1
                                 ? AppLocale::localized("Installed: 1 size in the file.")
                                 : AppLocale::localized("Installed: %1 sizes in the file.")
                                       .arg(static_cast<qlonglong>(status_.sizes.size())));
    } else if (status_.installed) {
        setSymbol(statusIcon_, themedIcon("document-properties", QStyle::SP_FileIcon, this));
        statusText_->setText(AppLocale::localized(
            "Another tool's file is installed for this display. Vistrel adds to it and can put it back."));
    } else {
        statusIcon_->clear();
        statusText_->clear();
    }
    statusIcon_->setVisible(status_.installed || status_.byVistrel);
    statusText_->setVisible(status_.installed || status_.byVistrel);
    // Follows byVistrel alone: another tool's file shows a status but no Remove button.
    removeButton_->setVisible(status_.byVistrel);
    removeButton_->setText(AppLocale::localized("Remove…"));
    installButton_->setText(status_.byVistrel ? AppLocale::localized("Install Again…") : AppLocale::localized("Install…"));
    // An empty list leaves the button visible but greyed, so a click can't start an installation
    // that adds nothing.
    installButton_->setEnabled(!list.empty());

    // Hidden until the first install or remove; from then on the last outcome stays, also while
    // the user types.
    message_label_->setVisible(message_.has_value());
    if (message_) message_label_->setText(AppLocale::localized(*message_));
}

} // namespace vistrel
