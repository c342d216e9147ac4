#pragma once
// A display page's "More Resolutions" section: which scaled sizes an override file would
// add, further sizes the user types, and installing, reinstalling or removing the file
// through the override installer, with the outcome in words. Shown only where the system
// reads override files (OverrideInstaller::isAvailable) and for built-in, external and TV
// displays.

#include <optional>

#include <QGroupBox>
#include <QString>

#include "core/displays/display_info.hpp"
#include "services/tools/override_installer.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vistrel {

class ScalingSection : public QGroupBox {
    Q_OBJECT
public:
    ScalingSection(const DisplayInfo& display, const OverrideInstaller& installer, QWidget* parent = nullptr);

    // The page shows the section for this display.
    static bool shows(const DisplayInfo& display, const OverrideInstaller& installer);

    // Another display on the same place of the page: the status is read again for it; the
    // typed sizes and the message stay.
    void setDisplay(const DisplayInfo& display);
    const OverrideInstaller::Status& status() const { return status_; }
    // What an installation would add now.
    std::vector<OverrideInstaller::Size> toAdd() const;

    void install();
    void remove();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void redraw();
    void readStatus();

    DisplayInfo display_;
    const OverrideInstaller& installer_;
    OverrideInstaller::Status status_;
    // The last outcome, as its English key (translated when shown).
    std::optional<const char*> message_;

    QLabel* explanation_ = nullptr;
    QLabel* experimental_ = nullptr;
    QLabel* experimentalIcon_ = nullptr;
    QLabel* toAddTitle_ = nullptr;
    QLabel* toAddValue_ = nullptr;
    QLabel* alsoAddTitle_ = nullptr;
    QLineEdit* extra_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QLabel* message_label_ = nullptr;
    QLabel* footer_ = nullptr;
};

} // namespace vistrel
