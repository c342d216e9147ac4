#pragma once
// Hides the mouse pointer while it is over any of a set of displays (pictures that cover
// a display and ask for it), and shows it again when it leaves. Hides and shows always
// alternate: at most one hide is outstanding, and an empty set shows the pointer again.
//
// The desktop offers no global pointer-motion notice to an ordinary client, so while the
// set is not empty the pointer's position is read every kFollowInterval.

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

#include <QObject>

#include "os/system/pointer.hpp"

class QTimer;

namespace vistrel {

class DisplayManager;

class PointerHider : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFollowInterval{50};

    PointerHider(DisplayManager& manager, std::shared_ptr<os::Pointer> pointer, QObject* parent = nullptr);
    ~PointerHider() override;

    // The displays to hide the pointer over. The same set again changes nothing.
    void hide(const std::set<std::uint32_t>& displays);

    const std::set<std::uint32_t>& displays() const { return displays_; }
    bool isHidden() const { return hidden_; }
    bool isFollowing() const;
    // Reads the pointer and hides or shows it (the timer calls it).
    void update();

private:
    DisplayManager& manager_;
    std::shared_ptr<os::Pointer> pointer_;
    std::set<std::uint32_t> displays_;
    QTimer* timer_ = nullptr;
    bool hidden_ = false;
};

} // namespace vistrel
