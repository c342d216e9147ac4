#include "app/platform_start.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

namespace vistrel {
namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

std::vector<HeldMessage>& held() {
    static std::vector<HeldMessage> messages;
    return messages;
}

QtMessageHandler previous = nullptr;

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt aborts once this returns; it does not return. What was held (the plugin's
        // diagnostics) goes with it: the line says what the user needs to know.
        const std::string line = PlatformStartGuard::failureLine() + '\n';
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    held().push_back({type, context.category ? context.category : "", text});
}

} // namespace

PlatformStartGuard::PlatformStartGuard() {
    held().clear();
    previous = qInstallMessageHandler(hold);
}

PlatformStartGuard::~PlatformStartGuard() {
    qInstallMessageHandler(previous);
    previous = nullptr;
    const auto messages = std::move(held());
    held().clear();
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
}

std::string PlatformStartGuard::failureLine() {
    // Another platform asked for by name (X11 is the default).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string_view(platform).substr(0, 3) != "xcb")
        return std::string("vistrel: the windowing system \"") + platform + "\" could not be started";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "vistrel: there is no display to show on (DISPLAY is not set)";
    return std::string("vistrel: the display \"") + display + "\" cannot be reached";
}

} // namespace vistrel
