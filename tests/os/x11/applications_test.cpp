// The applications offered for window pictures, on a real X server: the classes of the
// windows in _NET_CLIENT_LIST that are ordinary ones, named from desktop files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <QDir>
#include <QTemporaryDir>

#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"

// X11 headers last: their macros (Bool, Status, None) break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vistrel;

namespace {

// A plain X client that makes windows the way applications describe themselves; no window
// manager runs, so it also writes the manager's client list.
struct Client {
    Display* display = nullptr;
    // Windows made so far, in order of creation; the whole vector is written to the root window
    // again after each addition.
    std::vector<unsigned long> listed;
    explicit Client(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    // Closing the connection also destroys the windows made over it, so a Client has to stay alive
    // until the backend has read the list.
    ~Client() {
        if (display) XCloseDisplay(display);
    }
    // False asks the server to create the atom if it does not exist yet, which a fresh server
    // without a window manager may need.
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    // Null or zero arguments leave the property off the window altogether, which is how a window
    // without a declared type is made.
    void window(const char* appClass, const char* type = nullptr, const char* state = nullptr, long pid = 0) {
        const Window root = DefaultRootWindow(display);
        const Window w = XCreateSimpleWindow(display, root, 0, 0, 200, 200, 0, 0, 0);
        // XClassHint wants mutable pointers although XSetClassHint only reads them. The instance
        // name is the same for each window, so the class alone tells them apart.
        XClassHint hint{const_cast<char*>("app"), const_cast<char*>(appClass)};
        XSetClassHint(display, w, &hint);
        if (type) {
            // Xlib takes format 32 data as an array of longs, even where a long has 64 bits; a
            // 32-bit integer here would make it read past the value.
            const unsigned long value = atom(type);
            XChangeProperty(display, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        if (state) {
            const unsigned long value = atom(state);
            XChangeProperty(display, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        if (pid) {
            const unsigned long value = static_cast<unsigned long>(pid);
            XChangeProperty(display, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
        }
        listed.push_back(w);
        XChangeProperty(display, root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(listed.data()), static_cast<int>(listed.size()));
        // The backend reads over its own connection, so the server must have handled these
        // requests before window returns.
        XSync(display, False);
    }
};

void write(const QString& path, const std::string& text) {
    std::ofstream out(path.toStdString());
    out << text;
}

class X11Applications : public test::XorgSuite {
protected:
    void SetUp() override {
        test::coreApplication("test_os_x11");
        log::Store::shared().setMirrorToStderr(false);
        // A fatal assertion leaves only the function it is in, so without this wrapper a failed
        // base SetUp would go unnoticed here.
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
    }
};

} // namespace

TEST_F(X11Applications, OrdinaryWindowsOfOtherProgramsNamedByTheirDesktopFiles) {
    auto backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
    ASSERT_TRUE(backend);
    ASSERT_TRUE(backend->applications);
    EXPECT_TRUE(backend->applications->withWindows().empty()) << "no client list yet";

    QTemporaryDir home, system;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("applications")));
    ASSERT_TRUE(QDir(system.path()).mkpath(QStringLiteral("applications")));
    // There is no StartupWMClass here, and the file name differs from the class Mousepad in case.
    // The Name in the action section must not replace the entry's own.
    write(home.filePath(QStringLiteral("applications/mousepad.desktop")),
          "[Desktop Entry]\nType=Application\nName=Mousepad Text Editor\n[Desktop Action New]\nName=New Window\n");
    // The reverse case: the file name says nothing of the class, and StartupWMClass makes the
    // link.
    write(system.filePath(QStringLiteral("applications/org.example.viewer.desktop")),
          "[Desktop Entry]\nName=Plain Viewer\nStartupWMClass=Plain\n");
    // Keeps an unset variable apart from an empty one, and copies the text because a later setenv
    // may invalidate the pointer.
    auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    };
    const auto oldHome = saved("XDG_DATA_HOME");
    const auto oldDirs = saved("XDG_DATA_DIRS");
    // Both variables are replaced, so desktop files installed on the host cannot change the names.
    // The backend exists already, which means the new folders must be picked up at the time of the
    // call.
    setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_DIRS", system.path().toLocal8Bit().constData(), 1);

    Client client(server.displayName());
    ASSERT_TRUE(client.display);
    client.window("Mousepad", "_NET_WM_WINDOW_TYPE_NORMAL");
    client.window("xfce4-panel", "_NET_WM_WINDOW_TYPE_DOCK");
    client.window("Plain");
    client.window("Mousepad");
    client.window("Skipper", nullptr, "_NET_WM_STATE_SKIP_TASKBAR");
    client.window("Vistrel", nullptr, nullptr, getpid());
    client.window("Unnamed", "_NET_WM_WINDOW_TYPE_NORMAL");

    const auto apps = backend->applications->withWindows();
    // Restored before the comparison, so that later tests in the process see the old environment
    // whatever the outcome.
    restore("XDG_DATA_HOME", oldHome);
    restore("XDG_DATA_DIRS", oldDirs);
    // Seven windows give three entries: the dock, the window that skips the taskbar and the one
    // with this process's pid are dropped, and the two Mousepad windows become one. Unnamed has no
    // desktop file and stays listed with an empty name.
    const std::vector<os::RunningApplication> expected{
        {"Mousepad", "Mousepad Text Editor"}, {"Plain", "Plain Viewer"}, {"Unnamed", ""}};
    EXPECT_EQ(apps, expected);
}
