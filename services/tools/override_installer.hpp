#pragma once
// Installs, replaces and removes the display override file that adds scaled sizes to one
// model of display (vendor and product), with administrator rights, and reports what is
// installed. The file is built on the one already installed or else on the system's own,
// copied into place by the os/ layer's privileged programs, and recorded in the undo
// journal together with the file it replaced, which removal puts back.
//
// Only systems whose display server reads override files have the folders (the sim
// machine); elsewhere (X11) nothing shows and every operation answers false. Main thread;
// each operation blocks while the system asks for the administrator password.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"
#include "core/model/scaled_resolutions.hpp"
#include "core/store/display_store.hpp"
#include "os/backend.hpp"

namespace vistrel {

class ModeController;

class OverrideInstaller {
public:
    using Size = ScaledResolutions::Size;

    struct Status {
        bool installed = false;   // a file exists at the display's override path
        bool byVistrel = false;   // the journal ties that path to the program
        std::vector<Size> sizes;  // what the installed file names, in file order
        friend bool operator==(const Status&, const Status&) = default;
    };

    static constexpr int kSteps = 24;

    // Reads a display's modes from the mode controller. `store` none: no journal (status
    // never says byVistrel, removal finds nothing).
    OverrideInstaller(std::shared_ptr<os::Backend> backend, ModeController& modes,
                      std::optional<DisplayStore> store);

    // Over the installed backend, the mode controller and the opened database.

    // The system reads override files and can run programs as administrator.
    bool isAvailable() const;
    // The processor's brand text (empty when unknown), for the backing-width ceiling.
    std::string chip() const;
    // The override file of the display's model under the installed root ("" unavailable).
    std::string path(const DisplayInfo& display) const;

    // The generated sizes for the display's native mode, then every extra not among them.
    std::vector<Size> sizes(const DisplayInfo& display, const std::vector<Size>& extra) const;
    Status status(const DisplayInfo& display) const;
    // True when the file was copied into place.
    bool install(const std::vector<Size>& sizes, const DisplayInfo& display) const;
    // True when the program's file was removed or the file it replaced put back. A file
    // the program did not install is never touched.
    bool remove(const DisplayInfo& display) const;

private:
    std::vector<DisplayJournalEntry> journal() const;

    std::shared_ptr<os::Backend> backend_;
    ModeController& modes_;
    std::optional<DisplayStore> store_;
};

} // namespace vistrel
