#pragma once
// The main() of a widget test that runs on a real X server: one Xorg dummy server for the
// whole program, Qt's xcb platform on it, and the offscreen platform (the tests skip) where
// no server can start. Listing the tests (ctest's discovery) starts no server. `outputs`
// dummy outputs are connected (none asked: the server as it starts); `prepare`, if given,
// runs just before the application is made, told whether the server is there.
//
//   int main(int argc, char** argv) { return test::runWidgetsOnXorg(argc, argv, 2, server, serverError); }

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#include <functional>
#include <string>

#include "tests/os/x11/xorg_dummy.hpp"

namespace vistrel::test {

inline int runWidgetsOnXorg(int argc, char** argv, int outputs, XorgDummy*& server, std::string& serverError,
                            const std::function<void(bool onServer)>& prepare = {}) {
    ::testing::InitGoogleTest(&argc, argv);
    static XorgDummy dummy;
    if (!GTEST_FLAG_GET(list_tests) && dummy.start() && (outputs == 0 || dummy.connectOutputs(outputs))) {
        server = &dummy;
        qputenv("DISPLAY", QByteArray::fromStdString(dummy.displayName()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        serverError = dummy.error();
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (prepare) prepare(server != nullptr);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace vistrel::test
