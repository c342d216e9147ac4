#pragma once
// What a service that puts something on the displays sees of the safety service
// (DisplaySafety implements it): whether this launch applies no saved settings, and a word
// that what it has applied changed, since the panic key is registered only while something
// is applied.

namespace vistrel {

class PanicGuard {
public:
    virtual ~PanicGuard() = default;

    // Shift was held at launch, or the last launch died while applying saved settings.
    virtual bool isSafeMode() const = 0;
    // Registers or drops the panic key after what is applied changed.
    virtual void updatePanicHotKey() = 0;
};

} // namespace vistrel
