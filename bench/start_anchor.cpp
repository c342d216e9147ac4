// The anchors of the start-to-answer benchmark (bench/load.cpp): the least a Qt program
// does to answer on a local socket, in two builds of this file.
// - bench_start_anchor_core: a Qt Core application;
// - bench_start_anchor_widgets (START_ANCHOR_WIDGETS): a Qt Widgets application on the
//   platform the environment names (offscreen beside sim, xcb beside x11), showing nothing.
// Each listens on the path given as its one argument, as the program does (a Unix stream
// socket watched by the event loop), and answers every connection with one line after its
// request line. The reply's first line is "OK", as the program's is.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef START_ANCHOR_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

namespace {

void answerOne(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    static const char reply[] = "OK\n[]\n";
    ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <socket path>\n", argv[0]);
        return 2;
    }
    Application app(argc, argv);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) return 2;
    std::strcpy(address.sun_path, argv[1]);
    ::unlink(argv[1]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("anchor socket");
        return 1;
    }
    QSocketNotifier notifier(listener, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [listener] { answerOne(listener); });
    return Application::exec();
}
