#pragma once
// A private Xorg server with the dummy video driver (tests/os/x11/xorg-dummy.conf): 16 RandR
// outputs DUMMY0-15, one CRTC each, no rotation. Started on a free display number (Xorg
// picks it and reports it through -displayfd), stopped and cleaned up by the destructor.
//
//   XorgDummy server;
//   ASSERT_TRUE(server.start()) << server.error();
//   server.connectOutputs(3);                 // DUMMY0-2 get modes and count as connected
//   server.xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
//   auto outputs = server.query();            // `xrandr --query`, parsed
//
// Needs /usr/lib/xorg/Xorg (xserver-xorg-core, xserver-xorg-video-dummy), xrandr
// (x11-xserver-utils) and, for key tests, xdotool. Starting Xorg this way needs root, which
// is what CI runs as.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vistrel::test {

// One output line of `xrandr --query`.
struct XrandrOutput {
    std::string name;
    bool connected = false;
    bool primary = false;
    bool on = false; // shows a picture (has a geometry)
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    std::string rotation = "normal";
    std::string currentMode; // "1920x1080" of the line marked '*', empty when off
};

// A window as the server has it (xwininfo): its place on the root window and its size in
// the server's pixels, whatever scale the toolkit that made it draws at.
struct WindowFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    int left() const { return x; }
    int top() const { return y; }
    friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

struct ProcessResult {
    int status = -1; // exit status, -1 when it did not run or was killed
    std::string out;
};

class XorgDummy {
public:
    XorgDummy() = default;
    ~XorgDummy();
    XorgDummy(const XorgDummy&) = delete;
    XorgDummy& operator=(const XorgDummy&) = delete;

    bool start();
    void stop();
    // Back to the layout start() left: every output as it was (on in its first mode at its
    // first place, or off), the first primary choice and screen size, the screen saver
    // reset. Outputs connectOutputs() connected stay connected: the driver keeps that. For
    // a server shared by a suite (tests/os/x11/xorg_suite.hpp, which also clears the EDIDs).
    bool reset() const;
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& displayName() const { return display_; }
    const std::string& logFile() const { return logFile_; }

    // Runs a program with DISPLAY set to this server, capturing its standard output.
    ProcessResult run(const std::vector<std::string>& argv) const;
    ProcessResult xrandr(const std::vector<std::string>& args) const;
    std::vector<XrandrOutput> query() const;
    std::optional<XrandrOutput> output(const std::string& name) const;
    // Where a window lies; nothing when the server does not know it.
    std::optional<WindowFrame> windowFrame(unsigned long window) const;

    // Gives DUMMY1 .. DUMMY<count-1> the test modes, so that they count as connected.
    // DUMMY0 is connected from the start.
    bool connectOutputs(int count) const;

    // The modes every connected output gets, as named in the server configuration.
    static const std::vector<std::string>& modeNames();

private:
    pid_t pid_ = -1;
    std::vector<XrandrOutput> initial_;
    std::string initialScreen_; // "WxH"

    std::string dir_;
    std::string display_;
    std::string logFile_;
    std::string error_;
};

// A 128-byte EDID base block with a valid checksum.
struct EdidSpec {
    std::string manufacturer = "VTL"; // three capital letters
    std::uint16_t product = 0x1234;
    std::uint32_t serial = 0;
    std::uint8_t week = 10;
    int year = 2022;
    std::uint8_t widthCentimeters = 60;
    std::uint8_t heightCentimeters = 34;
    std::string name;       // 0xFC descriptor, up to 13 characters; none when empty
    std::string serialText; // 0xFF descriptor, up to 13 characters; none when empty
};
std::vector<std::uint8_t> makeEdid(const EdidSpec& spec);

} // namespace vistrel::test
