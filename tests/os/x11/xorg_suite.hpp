#pragma once
// One Xorg dummy server for a whole test suite: the suite's first test starts it, every
// test finds it reset to its first state, and it stops when the suite ends. Starting a
// server costs about two seconds; a reset costs a few xrandr calls.
//
//   class MyTest : public test::XorgSuite {
//   protected:
//       void SetUp() override {
//           ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
//           ASSERT_TRUE(server.connectOutputs(3));   // the same count for every test
//       }
//   };
//
// ctest runs each such suite as one process (vistrel_test(... PER_SUITE)).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

namespace vistrel::test {

class XorgSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startError().clear();
        shared() = std::make_unique<XorgDummy>();
        if (!shared()->start()) startError() = shared()->error();
    }
    static void TearDownTestSuite() { shared().reset(); }

    void SetUp() override {
        ASSERT_TRUE(startError().empty()) << startError();
        ASSERT_TRUE(server.reset()) << "the server could not be reset";
        // No output has an EDID at the start: an empty property reads as none.
        auto connection = os::x11::Connection::open(server.displayName().c_str());
        ASSERT_TRUE(connection);
        auto snapshot = os::x11::readSnapshot(*connection, false);
        ASSERT_TRUE(snapshot);
        for (const auto& output : snapshot->outputs) ASSERT_TRUE(os::x11::writeEdid(*connection, output.id, {}));
    }

    XorgDummy& server = *shared();

private:
    static std::unique_ptr<XorgDummy>& shared() {
        static std::unique_ptr<XorgDummy> instance;
        return instance;
    }
    static std::string& startError() {
        static std::string error;
        return error;
    }
};

} // namespace vistrel::test
