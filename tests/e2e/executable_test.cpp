// The executable's own make-up: the command-line client runs without the application's
// library and maps no Qt; the application and the watcher find the library beside the
// executable or in ../lib/vistrel, and without it say so and fail.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/e2e/harness.hpp"

namespace vistrel::e2e {
namespace {

class ExecutableEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApplication("test_e2e");
    }

    // The executable copied alone into a folder of its own: no libvistrel-app.so beside it.
    QString loneExecutable() {
        const QString copy = lone.filePath(QStringLiteral("bin/vistrel"));
        QDir(lone.path()).mkpath(QStringLiteral("bin"));
        if (!QFile::exists(copy)) QFile::copy(executable(), copy);
        return copy;
    }

    Finished run(const QString& program, const QStringList& arguments, QProcessEnvironment env) {
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        return runProgram(program, arguments, env);
    }

    Home home;
    QTemporaryDir lone;
};

TEST_F(ExecutableEndToEnd, TheClientMapsNoQtAndNeedsNoApplicationLibrary) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(lone.isValid());
    // The loader's own account of what it mapped, in a file so the client's output stays its own.
    const QString trace = lone.filePath(QStringLiteral("loader"));
    for (const QString& program : {executable(), loneExecutable()}) {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace);
        const Finished got = run(program, {QStringLiteral("display"), QStringLiteral("get")}, env);
        EXPECT_FALSE(got.crashed);
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_EQ(got.out, QString());
        EXPECT_EQ(got.err, QStringLiteral("Vistrel isn't running, or commands are turned off in Automation.\n"));

        QString loaded;
        for (const QString& name : QDir(lone.path()).entryList({QStringLiteral("loader*")}, QDir::Files)) {
            QFile file(lone.filePath(name));
            if (file.open(QIODevice::ReadOnly)) loaded += QString::fromUtf8(file.readAll());
            file.remove();
        }
        ASSERT_TRUE(loaded.contains(QStringLiteral("libc.so"))) << "no loader trace for " << program.toStdString();
        EXPECT_FALSE(loaded.contains(QStringLiteral("libQt6"))) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains(QStringLiteral("libX11"))) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains(QStringLiteral("libvistrel-app"))) << loaded.toStdString();
    }
}

TEST_F(ExecutableEndToEnd, WithoutTheApplicationLibraryTheOtherModesSaySoAndFail) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(lone.isValid());
    const QString program = loneExecutable();
    const QStringList application{};
    const QStringList watcher{QStringLiteral("--reconnect-displays-after"), QStringLiteral("-1"), QStringLiteral("2")};
    for (const QStringList& arguments : {application, watcher}) {
        const Finished got = run(program, arguments, home.environment());
        EXPECT_FALSE(got.crashed);
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_TRUE(got.err.startsWith(QStringLiteral("vistrel: cannot load libvistrel-app.so: "))) << got.err.toStdString();
        EXPECT_EQ(got.out, QString());
    }
    // Nothing of the application ran: no database, no preferences.
    EXPECT_FALSE(QFile::exists(home.databasePath()));
    EXPECT_FALSE(QFile::exists(home.preferencesPath()));
}

TEST_F(ExecutableEndToEnd, InstalledTheLibraryIsFoundInLibVistrelBesideBin) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(lone.isValid());
    const QString program = loneExecutable();
    QDir(lone.path()).mkpath(QStringLiteral("lib/vistrel"));
    const QString built = QFileInfo(executable()).absolutePath() + QStringLiteral("/libvistrel-app.so");
    ASSERT_TRUE(QFile::link(built, lone.filePath(QStringLiteral("lib/vistrel/libvistrel-app.so"))));
    // The watcher for a process that is gone ends at once, with 0.
    const Finished got = run(program, {QStringLiteral("--reconnect-displays-after"), QStringLiteral("-1"), QStringLiteral("2")},
                             home.environment());
    EXPECT_FALSE(got.crashed);
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
    EXPECT_FALSE(got.err.contains(QStringLiteral("cannot load"))) << got.err.toStdString();
}

} // namespace
} // namespace vistrel::e2e
