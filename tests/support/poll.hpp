#pragma once
// Waiting without an event loop: for another process, a file, a socket's answer. Checks
// `done()` every `interval` until it holds or `timeout` has passed, and answers `done()`.
// The limit is generous (a sanitised build beside a parallel run is slow); the checks make
// a quick machine wait only as long as the thing takes. A test with a Qt event loop to run
// meanwhile uses test::waitFor (tests/support/qt_application.hpp).
//
//   ASSERT_TRUE(test::pollUntil([&] { return std::filesystem::exists(path); }));

#include <chrono>
#include <thread>

namespace vistrel::test {

template <typename F>
bool pollUntil(F done, std::chrono::milliseconds timeout = std::chrono::seconds(30),
               std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace vistrel::test
