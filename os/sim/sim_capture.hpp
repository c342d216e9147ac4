#pragma once
// Capture on the simulated machine: synthetic frames, so that tests can check pixels,
// crop, rotation and filters end to end. A display's frame is a test pattern over the
// display's pixel size: red top-left, green top-right, blue bottom-left quadrant, and a
// grey bottom-right quadrant whose level, 64 + (frame number mod 128), counts the frames
// of the stream. A window's frame is the same pattern over the window's size.

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "os/capture/running_applications.hpp"
#include "os/capture/screen_capture.hpp"

namespace vistrel::os::sim {

class Machine;

class SimScreenCapture final : public ScreenCapture {
public:
    explicit SimScreenCapture(std::shared_ptr<Machine> machine);

    std::optional<std::vector<CaptureWindow>> windows() override;
    std::optional<Size> displayPixels(std::uint32_t display) override;
    std::unique_ptr<CaptureStream> open(const CaptureRequest& request) override;
    bool seesOwnWindows() const override { return false; }
    bool capturesHDR() const override { return true; }

    // ---- control API ----
    // The windows other programs show, front to back.
    void setWindows(std::vector<CaptureWindow> windows);
    // A window closes: removed from the list, its streams end.
    void closeWindow(std::uint64_t id);
    // Capture refused (as when the permission is withdrawn): listing fails, or opening fails.
    void setListingFails(bool fails) { listingFails_ = fails; }
    void setOpeningFails(bool fails) { openingFails_ = fails; }
    // Streams opened so far and frames read by all of them (any thread).
    int opened() const { return opened_; }
    std::uint64_t framesRead() const { return *framesRead_; }
    // The requests of the streams opened so far.
    const std::vector<CaptureRequest>& requests() const { return requests_; }

private:
    std::shared_ptr<Machine> machine_;
    std::vector<CaptureWindow> windows_;
    std::map<std::uint64_t, std::vector<std::weak_ptr<std::atomic<bool>>>> windowStreams_;
    bool listingFails_ = false;
    bool openingFails_ = false;
    int opened_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> framesRead_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<CaptureRequest> requests_;
};

// The applications of the capture's ordinary windows (layer 0, not this program's own), each
// class once, front to back; named as setNames says (the rest have no desktop-file name).
class SimRunningApplications final : public RunningApplications {
public:
    explicit SimRunningApplications(std::shared_ptr<SimScreenCapture> capture) : capture_(std::move(capture)) {}
    std::vector<RunningApplication> withWindows() override;
    // Class → the name its desktop file would give.
    void setNames(std::map<std::string, std::string> names) { names_ = std::move(names); }

private:
    std::shared_ptr<SimScreenCapture> capture_;
    std::map<std::string, std::string> names_;
};

} // namespace vistrel::os::sim
