#pragma once
// The sections that put switching displays off and keep-awake in the user's hands:
// - ArrangementConnectionSection: the arrangement page's "Connection" section (what the
//   program switched off, each with "Switch On"; the two automatic switch-off settings; one
//   keep-awake switch per connected monitor);
// - TabletSection: the arrangement page's tablet section, shown only while the system
//   offers tablets to use as a display (never on X11);
// - DisplayConnectionSection: a display page's "Connection" section, the one place a
//   display is switched off.
// Each redraws itself when what it shows changes and when the interface language changes.

#include <cstdint>
#include <vector>

#include <QGroupBox>
#include <QTimer>

#include "core/displays/display_info.hpp"
#include "services/displays/display_features.hpp"

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace vistrel {

class RedrawWhenShown;

class ConnectionController;
class DisplayManager;
class SettingsViewModel;

class ArrangementConnectionSection : public QGroupBox {
    Q_OBJECT
public:
    ArrangementConnectionSection(ConnectionController& connection, DisplayManager& manager, SettingsViewModel& settings,
                                 QWidget* parent = nullptr);

    // The keep-awake switch of the display with key K: every copy of K leaves the list, and
    // turning it on puts K back at the end, so a key occurs at most once.
    static void setKeepAwake(SettingsViewModel& settings, const std::string& key, bool on);

    // Rebuilds the rows from the present state.
    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    ConnectionController& connection_;
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    QWidget* rows_ = nullptr;
};

class TabletSection : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kRefreshDelayMs = 2000;

    TabletSection(const DisplayFeatures& apis, QWidget* parent = nullptr);

    // Reads the system's tablets now (the page does so when it is shown).
    void refresh();
    void setTablets(std::vector<DisplayFeatures::Tablet> tablets);
    const std::vector<DisplayFeatures::Tablet>& tablets() const { return tablets_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    const DisplayFeatures& apis_;
    std::vector<DisplayFeatures::Tablet> tablets_;
    QWidget* rows_ = nullptr;
    QTimer refreshTimer_;
};

class DisplayConnectionSection : public QGroupBox {
    Q_OBJECT
public:
    DisplayConnectionSection(DisplayInfo display, ConnectionController& connection, DisplayManager& manager,
                             SettingsViewModel& settings, QWidget* parent = nullptr);

    void setDisplay(DisplayInfo display);
    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    DisplayInfo display_;
    ConnectionController& connection_;
    QWidget* rows_ = nullptr;
    RedrawWhenShown* whenShown_ = nullptr;
};

} // namespace vistrel
