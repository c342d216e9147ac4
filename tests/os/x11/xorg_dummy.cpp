/*
 * Runs a private Xorg server as a child process and drives it through xrandr, xset and xwininfo,
 * whose printed text is parsed back into values. A successful start() picks the display, records
 * the outputs and screen size that reset() later restores, and leaves the process id and temporary
 * folder for stop() to clear. The queries and changes go through run(), which aims each tool at
 * this server's display, so start() has to succeed before them. Separately, makeEdid() builds the
 * 128-byte identification block of a made-up monitor and needs no server.
 */
#include "tests/os/x11/xorg_dummy.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vistrel::test {
namespace {

// A non-empty VISTREL_SOURCE_DIR in the environment wins over the path compiled in under the same
// name; an empty one counts as unset.
std::string configPath() {
    const char* source = std::getenv("VISTREL_SOURCE_DIR");
    std::string root = source && *source ? source : VISTREL_SOURCE_DIR;
    return root + "/tests/os/x11/xorg-dummy.conf";
}

std::string xorgBinary() {
    // The real server, not the wrapper that checks who may start it.
    for (const char* candidate : {"/usr/lib/xorg/Xorg", "/usr/libexec/Xorg", "/usr/bin/Xorg"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

// The result points into the strings of args, so args must outlive it and stay unchanged. The null
// at the end is what the exec calls stop at.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Tries the server's local socket and closes it again: display 5 is /tmp/.X11-unix/X5. The address
// starts zeroed and the copy leaves out the last byte, so the path stays terminated.
bool canConnect(int displayNumber) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(displayNumber);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

XorgDummy::~XorgDummy() { stop(); }

bool XorgDummy::start() {
    const std::string binary = xorgBinary();
    if (binary.empty()) {
        error_ = "Xorg is not installed (xserver-xorg-core)";
        return false;
    }
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/vistrel-xorg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        error_ = "no temporary folder";
        return false;
    }
    dir_ = pattern;
    // Left empty and passed as -configdir, so it stands in for the default folder of configuration
    // snippets.
    std::filesystem::create_directories(dir_ + "/conf.d");
    logFile_ = dir_ + "/xorg.log";

    // Made without close-on-exec: the server must inherit the write end, whose number it is given
    // after -displayfd. With that option Xorg picks a free display itself, so test programs can
    // run side by side.
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = "no pipe";
        return false;
    }
    const std::vector<std::string> args = {binary,
                                           "-displayfd",
                                           std::to_string(fds[1]),
                                           "-config",
                                           configPath(),
                                           "-configdir",
                                           dir_ + "/conf.d",
                                           "-logfile",
                                           logFile_,
                                           "-noreset",
                                           "-nolisten",
                                           "tcp",
                                           "-novtswitch",
                                           "-sharevts",
                                           "-quiet"};
    // Built before the fork, so that the child allocates nothing between fork and exec, where
    // another thread's lock could be held for ever.
    auto argv = argvOf(args);
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::setsid(); // a session of its own: the server does not take the test's terminal
        // A test that crashes or is killed by its time-out takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come and the server
        // would be left running; the changed parent id shows this.
        if (::getppid() != parent) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        error_ = "fork failed";
        return false;
    }

    // Xorg writes the display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each poll waits 100 ms at most, so a server that exits early is noticed by waitpid below and
    // not only at the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
            // Zero means end of file: the parent has closed its own write end, so nobody is left
            // to send a number.
            if (n <= 0) break;
            number.append(buffer, std::size_t(n));
            // The number can arrive in pieces; only the newline shows that it is whole.
            if (number.find('\n') != std::string::npos) break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped here, so its id may be given to another process; -1 keeps stop()
            // from signalling that one.
            pid_ = -1;
            break;
        }
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty() || pid_ < 0) {
        error_ = "Xorg did not start; see " + logFile_;
        stop();
        return false;
    }
    display_ = ":" + number;
    const int displayNumber = std::atoi(number.c_str());
    // At most 1500 tries with 20 ms between them, about 30 seconds.
    for (int i = 0; i < 1500 && !canConnect(displayNumber); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // What reset() goes back to.
    initial_ = query();
    // The first line holds the screen size: "current 1920 x 1080" becomes "1920x1080", the form
    // --fb takes. The starred %*d fields are skipped and not counted, hence the test for 2.
    // Without a match initialScreen_ is left alone.
    const std::string screen = xrandr({"--query"}).out;
    if (int w = 0, h = 0; std::sscanf(screen.c_str(), "Screen %*d: minimum %*d x %*d, current %d x %d", &w, &h) == 2)
        initialScreen_ = std::to_string(w) + "x" + std::to_string(h);
    return true;
}

// Can be called again, or after a failed start(): the process id and folder are cleared once dealt
// with. SIGTERM gets 200 waits of 10 ms, about two seconds, before SIGKILL. The test for a
// positive id matters, since kill() with 0 or -1 signals whole groups of processes.
void XorgDummy::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Setting VISTREL_KEEP_XORG_LOG to any value, even an empty one, leaves the folder and its log
    // on disk.
    if (!dir_.empty() && std::getenv("VISTREL_KEEP_XORG_LOG") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    dir_.clear();
}

bool XorgDummy::reset() const {
    if (pid_ <= 0) return false;
    // One xrandr call puts every output and the screen back as start() found them.
    std::vector<std::string> args;
    // Without a recorded size --fb is left out and xrandr works out the screen size from the
    // outputs.
    if (!initialScreen_.empty()) args = {"--fb", initialScreen_};
    bool anyPrimary = false;
    for (const auto& o : initial_) {
        args.insert(args.end(), {"--output", o.name});
        if (o.on) {
            args.insert(args.end(), {"--mode", o.currentMode, "--pos", std::to_string(o.x) + "x" + std::to_string(o.y),
                                     "--rotate", o.rotation});
        } else {
            args.push_back("--off");
        }
        if (o.primary) {
            args.push_back("--primary");
            anyPrimary = true;
        }
    }
    // Needed when no output was primary at the start; otherwise one made primary by a test would
    // stay so.
    if (!anyPrimary) args.push_back("--noprimary");
    if (xrandr(args).status != 0) return false;
    return run({"xset", "s", "reset"}).status == 0;
}

// Runs one tool to its end and returns its standard output and exit status; its error output is
// dropped. A program that cannot be executed gives 127, one ended by a signal gives -1.
ProcessResult XorgDummy::run(const std::vector<std::string>& args) const {
    ProcessResult result;
    int fds[2];
    if (args.empty() || ::pipe(fds) != 0) return result;
    auto argv = argvOf(args);
    const std::string displayVariable = "DISPLAY=" + display_;
    // This is the tool's whole environment. With no LANG or LC_ variables the tools print
    // untranslated text, which the parsers here rely on.
    std::vector<std::string> environment = {displayVariable, "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + dir_};
    auto envp = argvOf(environment);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n = 0;
    // The output is read to its end before waiting for the child. Waiting first would hang on
    // output larger than the pipe holds, as the child could not finish writing.
    while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) result.out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Gives nothing if xwininfo fails or any of the four numbers is absent, so a frame is never half
// filled.
std::optional<WindowFrame> XorgDummy::windowFrame(unsigned long window) const {
    const ProcessResult r = run({"xwininfo", "-id", std::to_string(window)});
    if (r.status != 0) return std::nullopt;
    WindowFrame frame;
    int found = 0;
    const auto read = [&](const char* label, int& into) {
        const auto at = r.out.find(label);
        if (at == std::string::npos) return;
        // atoi skips the blanks between the label and its number. The search is case-sensitive, so
        // "Width:" does not match "Border width:".
        into = std::atoi(r.out.c_str() + at + std::strlen(label));
        ++found;
    };
    read("Absolute upper-left X:", frame.x);
    read("Absolute upper-left Y:", frame.y);
    read("Width:", frame.width);
    read("Height:", frame.height);
    frame.viewable = r.out.find("IsViewable") != std::string::npos;
    if (found != 4) return std::nullopt;
    return frame;
}

ProcessResult XorgDummy::xrandr(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"xrandr"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// Lines that start at the margin each begin an output; the indented lines after it are its modes.
// The "Screen" line is skipped.
std::vector<XrandrOutput> XorgDummy::query() const {
    std::vector<XrandrOutput> outputs;
    std::istringstream in(xrandr({"--query"}).out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ' || line.rfind("Screen ", 0) == 0) {
            // The star marks the mode in use: "   1920x1080     60.00*+" sets currentMode to
            // "1920x1080" on the output read last.
            if (!outputs.empty() && line.size() > 3 && line[0] == ' ' && line.find('*') != std::string::npos) {
                std::istringstream words(line);
                words >> outputs.back().currentMode;
            }
            continue;
        }
        std::istringstream words(line);
        XrandrOutput o;
        std::string status;
        words >> o.name >> status;
        // Compared as a whole word, since "disconnected" also contains "connected".
        o.connected = status == "connected";
        std::string word;
        while (words >> word) {
            if (word == "primary") {
                o.primary = true;
            } else if (word[0] == '(') {
                // The bracketed list names the rotations an output supports; reading on would take
                // one of them for the current rotation.
                break;
            } else if (int w, h, x, y; std::sscanf(word.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) == 4) {
                // Only a lit output has a geometry on its line: "1920x1080+0+0" gives the size,
                // then the position. An output without one keeps its defaults.
                o.on = true;
                o.width = w;
                o.height = h;
                o.x = x;
                o.y = y;
            } else if (o.on && (word == "left" || word == "right" || word == "inverted")) {
                o.rotation = word;
            }
        }
        outputs.push_back(o);
    }
    return outputs;
}

// Asks the server afresh on each call, so the answer shows changes made since the last one.
std::optional<XrandrOutput> XorgDummy::output(const std::string& name) const {
    for (const auto& o : query())
        if (o.name == name) return o;
    return std::nullopt;
}

// connectOutputs() adds these to every output it connects and then shows 800x600, so that one must
// stay in the list.
const std::vector<std::string>& XorgDummy::modeNames() {
    static const std::vector<std::string> names = {"1920x1080", "1600x900", "1280x1024", "1024x768", "800x600"};
    return names;
}

bool XorgDummy::connectOutputs(int count) const {
    // The dummy driver reports an output connected once it has shown a mode, so each one
    // is switched on briefly and off again. One xrandr call per step keeps this quick.
    // On a server shared by a suite the outputs of an earlier test are connected already.
    std::vector<std::string> connected;
    for (const auto& o : query())
        if (o.connected) connected.push_back(o.name);
    std::vector<std::string> add;
    std::vector<std::string> on;
    std::vector<std::string> off;
    // Counts from 1, as DUMMY0 is taken to be there already: a count of 2 connects DUMMY1 alone,
    // and 0 or 1 connects nothing.
    for (int i = 1; i < count; ++i) {
        const std::string name = "DUMMY" + std::to_string(i);
        if (std::find(connected.begin(), connected.end(), name) != connected.end()) continue;
        for (const auto& mode : modeNames()) add.insert(add.end(), {"--addmode", name, mode});
        on.insert(on.end(), {"--output", name, "--mode", "800x600", "--pos", "0x0"});
        off.insert(off.end(), {"--output", name, "--off"});
    }
    if (add.empty()) return true;
    // The order matters: an output can show a mode only after it has been added, and the first
    // failing step stops the rest.
    return xrandr(add).status == 0 && xrandr(on).status == 0 && xrandr(off).status == 0;
}

std::vector<std::uint8_t> makeEdid(const EdidSpec& spec) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::memcpy(e.data(), header, 8);
    // Three letters are packed in five bits each, A being 1; a missing letter counts as 0. "ABC"
    // gives 1, 2, 3, so the word is 1024 + 64 + 3 = 0x0443, stored high byte first.
    auto letter = [&](std::size_t i) { return i < spec.manufacturer.size() ? (spec.manufacturer[i] - 'A' + 1) & 0x1f : 0; };
    const std::uint16_t word = std::uint16_t((letter(0) << 10) | (letter(1) << 5) | letter(2));
    e[8] = std::uint8_t(word >> 8);
    e[9] = std::uint8_t(word & 0xff);
    e[10] = std::uint8_t(spec.product & 0xff);
    e[11] = std::uint8_t(spec.product >> 8);
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) e[12 + std::size_t(i)] = std::uint8_t((spec.serial >> (8 * i)) & 0xff);
    e[16] = spec.week;
    // Years are stored as an offset, 2020 as 30; one byte reaches from 1990 to 2245.
    e[17] = std::uint8_t(spec.year - 1990);
    e[18] = 1;
    e[19] = 4;
    e[20] = 0xa5; // digital, 8 bits per colour, DisplayPort
    e[21] = spec.widthCentimeters;
    e[22] = spec.heightCentimeters;
    e[23] = 120; // gamma 2.2
    // Colour characteristics: the sRGB primaries and white point, as a monitor reports
    // them. Every Qt program on the server reads them (they make each screen's colour
    // space); zeros there made each one warn about invalid primaries as it started.
    const double chromaticity[8] = {0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290}; // R, G, B, white
    std::uint16_t tenBits[8];
    // Each coordinate becomes a ten-bit fraction: 0.640 * 1024 = 655.36, rounded to 655. Its upper
    // eight bits, 163, go into a byte of their own and its low two bits, 3, share a byte with
    // those of three others.
    for (int i = 0; i < 8; ++i) tenBits[i] = std::uint16_t(std::lround(chromaticity[i] * 1024));
    auto low = [&](int a, int b, int c, int d) {
        return std::uint8_t(((tenBits[a] & 3) << 6) | ((tenBits[b] & 3) << 4) | ((tenBits[c] & 3) << 2) | (tenBits[d] & 3));
    };
    e[25] = low(0, 1, 2, 3);
    e[26] = low(4, 5, 6, 7);
    for (int i = 0; i < 8; ++i) e[27 + std::size_t(i)] = std::uint8_t(tenBits[i] >> 2);
    // First descriptor: a detailed timing for 1920x1080 at 60 Hz (148.5 MHz).
    const std::uint8_t timing[18] = {0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58,
                                     0x2c, 0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1e};
    std::memcpy(&e[54], timing, 18);
    // Fills the 13 text bytes of an 18-byte descriptor. Shorter text ends in a newline and is
    // padded with spaces: "AB" is followed by 0x0a and ten spaces. Text of 13 characters or more
    // is cut at 13 and has no newline.
    auto text = [&](std::size_t offset, std::uint8_t tag, const std::string& s) {
        e[offset + 3] = tag;
        std::size_t i = 0;
        for (; i < 13 && i < s.size(); ++i) e[offset + 5 + i] = std::uint8_t(s[i]);
        if (i < 13) e[offset + 5 + i++] = 0x0a;
        for (; i < 13; ++i) e[offset + 5 + i] = 0x20;
    };
    // The timing takes bytes 54 to 71, which leaves three slots, at 72, 90 and 108. The name and
    // serial text use the next free one, so an absent name leaves no gap.
    std::size_t slot = 72;
    if (!spec.name.empty()) {
        text(slot, 0xfc, spec.name);
        slot += 18;
    }
    if (!spec.serialText.empty()) {
        text(slot, 0xff, spec.serialText);
        slot += 18;
    }
    for (; slot < 126; slot += 18) e[slot + 3] = 0x10; // dummy descriptors
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum += e[i];
    // Makes all 128 bytes add up to a multiple of 256, so it must come after every other write. A
    // sum ending in 0x34 (52) gives 204; one ending in 0 gives 256, which the outer mask turns
    // into 0.
    e[127] = std::uint8_t((256 - (sum & 0xff)) & 0xff);
    return e;
}

} // namespace vistrel::test
