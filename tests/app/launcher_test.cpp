// The executable the application names to the outside: the launcher's path when `vistrel`
// handed one over and it is a real program, else the running program itself.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/launcher.hpp"
#include "os/process/process.hpp"

namespace vistrel {
namespace {

TEST(Launcher, AnAbsoluteExecutableFileIsKeptAnythingElseFallsBackToTheRunningProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string program = dir.filePath(QStringLiteral("vistrel")).toStdString();
    const std::string plain = dir.filePath(QStringLiteral("notes.txt")).toStdString();
    {
        // Opening for writing creates both files empty, and the end of the block closes them.
        QFile a(QString::fromStdString(program)), b(QString::fromStdString(plain));
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    }
    // Only this file gets the execute bits, so that permission is what sets it apart from the
    // plain one.
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string self = os::process::ownExecutable();
    ASSERT_FALSE(self.empty());

    struct Case {
        const char* what;
        const char* given;
        std::string expected;
    };
    // A named string, because the table keeps a bare pointer into it. A folder normally carries
    // execute bits too, so this case fails if permission alone is tested.
    const std::string folder = dir.path().toStdString();
    const Case cases[] = {
        {"an executable file", program.c_str(), program},
        {"nothing handed over", nullptr, self},
        {"empty", "", self},
        {"relative", "vistrel", self},
        {"missing", "/nonexistent/vistrel", self},
        {"a folder", folder.c_str(), self},
        {"not executable", plain.c_str(), self},
    };
    // The accepted path comes first, so the null case after it also shows that a new call replaces
    // what was remembered.
    for (const Case& c : cases) {
        rememberLauncher(c.given);
        EXPECT_EQ(launcherExecutable(), c.expected) << c.what;
    }
    // The remembered launcher outlives this test, so it is cleared for whatever runs later in the
    // process.
    rememberLauncher(nullptr);
}

} // namespace
} // namespace vistrel
