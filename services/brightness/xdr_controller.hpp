#pragma once
// Extended brightness above a panel's normal maximum. For now it keeps the slider values
// and drops those of displays that left; the boosting itself comes with its subsystem.

#include <cstdint>
#include <map>

#include <QObject>

#include "services/displays/display_manager.hpp"

namespace vistrel {

class XDRController : public QObject {
    Q_OBJECT
public:
    static XDRController& shared();
    explicit XDRController(DisplayManager& manager, QObject* parent = nullptr);

    // Once: joins the change handlers (the sixth), which call displaysChanged().
    void start();
    bool isStarted() const { return started_; }

    // Display → extended-brightness slider value. Not empty: extended brightness applies.
    const std::map<std::uint32_t, double>& sliders() const { return sliders_; }
    void displaysChanged();
    // Ends extended brightness on every display.
    void stopAll();

signals:
    void slidersChanged();

private:
    DisplayManager& manager_;
    std::map<std::uint32_t, double> sliders_;
    bool started_ = false;
};

} // namespace vistrel
