#pragma once
// Software dimming with overlay windows. For now it only keeps the levels; the windows come
// with the brightness subsystem.

#include <cstdint>
#include <map>

#include <QObject>

#include "services/displays/display_manager.hpp"

namespace vistrel {

class DimOverlay : public QObject {
    Q_OBJECT
public:
    static DimOverlay& shared();
    explicit DimOverlay(DisplayManager& manager, QObject* parent = nullptr);

    // Once: joins the change handlers (the third), which call layout().
    void start();
    bool isStarted() const { return started_; }

    // Display → overlay dimming level. Not empty: overlays dim some display.
    const std::map<std::uint32_t, double>& levels() const { return levels_; }
    void setLevels(std::map<std::uint32_t, double> levels);
    // Lays the overlays out again over the current displays: drops levels of displays gone.
    void layout();

signals:
    void levelsChanged();

private:
    DisplayManager& manager_;
    std::map<std::uint32_t, double> levels_;
    bool started_ = false;
};

} // namespace vistrel
