#pragma once
// The least of the brightness controller that the preset switch needs: the set of displays
// whose brightness the active reference preset fixes. The brightness service proper grows
// from here (its methods, steps, sync); until then nothing else is in it.

#include <cstdint>
#include <set>

#include <QObject>

namespace vistrel {

class BrightnessController : public QObject {
    Q_OBJECT
public:
    static BrightnessController& shared();

    explicit BrightnessController(QObject* parent = nullptr) : QObject(parent) {}

    // Displays whose brightness controls are locked by a fixed-brightness preset.
    const std::set<std::uint32_t>& locked() const { return locked_; }
    bool isLocked(std::uint32_t display) const { return locked_.count(display) > 0; }
    // true adds the display to `locked`, false removes it; observers hear of every call.
    void setLocked(bool locked, std::uint32_t display);

signals:
    void lockedChanged();

private:
    std::set<std::uint32_t> locked_;
};

} // namespace vistrel
