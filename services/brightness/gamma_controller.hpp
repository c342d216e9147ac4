#pragma once
// Gamma tables per display. For now it keeps the tables the program wrote, writes them
// again after a display change, and puts every display's own table back on reset.

#include <cstdint>
#include <map>
#include <memory>

#include <QObject>

#include "os/display/gamma.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class GammaController : public QObject {
    Q_OBJECT
public:
    static GammaController& shared();
    GammaController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, QObject* parent = nullptr);

    // Once: joins the registry's change handlers (the second), which call reapplyAfterReset().
    void start();
    bool isStarted() const { return started_; }

    // Display → the ramp the program last wrote to it. Not empty: the program's tables apply.
    const std::map<std::uint32_t, os::GammaRamp>& written() const { return written_; }

    // Writes a ramp and remembers it; false when the display takes no such ramp.
    bool write(std::uint32_t display, const os::GammaRamp& ramp);
    // After a display change the system may have reset the tables: write ours again.
    void reapplyAfterReset();
    // Forgets every written table and restores each display's original.
    void resetAll();

signals:
    void writtenChanged();

private:
    DisplayManager& manager_;
    std::shared_ptr<os::Backend> backend_;
    std::map<std::uint32_t, os::GammaRamp> written_;
    bool started_ = false;
};

} // namespace vistrel
