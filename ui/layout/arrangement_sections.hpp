#pragma once
// The arrangement page's own two sections:
// - ArrangementSection ("Arrangement"): the drag-and-drop editor, its hint, and a button
//   that swaps two monitors of the same model;
// - ProtectionSection ("Protection"): layout protection on or off, what is kept for the
//   connected displays with Forget / Put It Back Now / Keep the Current One (and why a
//   keep did not go through), the warning after the system undid the arrangement three
//   times, and the protected aspects.
// Both follow the registry, the layout guard and the settings as they change, keep their
// controls (and the keyboard focus) across updates, and follow the interface language.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QGroupBox>

#include "core/displays/display_info.hpp"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vistrel {

class ArrangementView;
class DisplayManager;
class LayoutGuard;
class SettingsViewModel;

class ArrangementSection : public QGroupBox {
    Q_OBJECT
public:
    ArrangementSection(DisplayManager& manager, LayoutGuard& layout, QWidget* parent = nullptr);

    // The first two displays (in list order, mirrors left out) with equal vendor and
    // product numbers; serials are not compared.
    static std::optional<std::pair<DisplayInfo, DisplayInfo>> identicalPair(const std::vector<DisplayInfo>& displays);

    ArrangementView* view() const { return view_; }
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QString nameOf(const DisplayInfo& display) const;

    DisplayManager& manager_;
    LayoutGuard& layout_;
    ArrangementView* view_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* swap_ = nullptr;
};

class ProtectionSection : public QGroupBox {
    Q_OBJECT
public:
    // `colorProfiles` and `hdr`: whether the system can assign colour profiles and has HDR
    // preferences; the toggles of aspects it cannot have are not shown.
    ProtectionSection(LayoutGuard& layout, DisplayManager& manager, SettingsViewModel& settings, bool colorProfiles,
                      bool hdr, QWidget* parent = nullptr);

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    LayoutGuard& layout_;
    SettingsViewModel& settings_;
    QCheckBox* enabled_ = nullptr;
    QLabel* about_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* forget_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* keep_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningText_ = nullptr;
    // Why the last Keep the Current One did not keep the arrangement (a text key).
    std::optional<std::string> keepFailure_;
    QWidget* keepFailed_ = nullptr;
    QLabel* keepFailedText_ = nullptr;
    // Why the last Put It Back Now was refused (the system's words), until the next one
    // goes through or the kept arrangement changes.
    std::optional<std::string> restoreFailure_;
    QWidget* restoreFailed_ = nullptr;
    QLabel* restoreFailedText_ = nullptr;
    std::vector<QCheckBox*> aspects_;
    QLabel* footer_ = nullptr;
};

} // namespace vistrel
