// The executable's own make-up: the command-line client runs without the application's
// program and maps no Qt; the application starts vistrel-app and the watcher
// vistrel-watcher from beside the executable or from ../lib/vistrel, and without them say
// so and fail.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <elf.h>

#include "tests/e2e/harness.hpp"

namespace vistrel::e2e {
namespace {

class ExecutableEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApplication("test_e2e");
    }

    // The executable copied alone into a folder of its own: no vistrel-app beside it.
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

    // Whether the 64-bit ELF file has a PT_INTERP program header (is dynamically linked).
    static bool namesInterpreter(const QString& program) {
        QFile file(program);
        if (!file.open(QIODevice::ReadOnly)) return true;
        const QByteArray bytes = file.readAll();
        Elf64_Ehdr header{};
        if (bytes.size() < static_cast<qsizetype>(sizeof header)) return true;
        std::memcpy(&header, bytes.constData(), sizeof header);
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr entry{};
            const qsizetype at = static_cast<qsizetype>(header.e_phoff) + i * static_cast<qsizetype>(sizeof entry);
            if (at + static_cast<qsizetype>(sizeof entry) > bytes.size()) return true;
            std::memcpy(&entry, bytes.constData() + at, sizeof entry);
            if (entry.p_type == PT_INTERP) return true;
        }
        return false;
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
        // A statically linked executable has no loader, so no trace: then it must really be
        // one (no interpreter named in its program headers).
        if (loaded.isEmpty()) {
            EXPECT_FALSE(namesInterpreter(program)) << "no loader trace for " << program.toStdString();
            continue;
        }
        ASSERT_TRUE(loaded.contains(QStringLiteral("libc.so"))) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains(QStringLiteral("libQt6"))) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains(QStringLiteral("libX11"))) << loaded.toStdString();
    }
}

TEST_F(ExecutableEndToEnd, WithoutTheApplicationProgramTheOtherModesSaySoAndFail) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(lone.isValid());
    const QString program = loneExecutable();
    const QStringList application{};
    const QStringList watcher{QStringLiteral("--reconnect-displays-after"), QStringLiteral("-1"), QStringLiteral("2")};
    const std::pair<QStringList, QString> modes[] = {{application, QStringLiteral("/bin/vistrel-app")},
                                                     {watcher, QStringLiteral("/bin/vistrel-watcher")}};
    for (const auto& [arguments, missing] : modes) {
        const Finished got = run(program, arguments, home.environment());
        EXPECT_FALSE(got.crashed);
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_TRUE(got.err.startsWith(QStringLiteral("vistrel: cannot start "))) << got.err.toStdString();
        EXPECT_TRUE(got.err.contains(missing + QStringLiteral(": No such file or directory\n"))) << got.err.toStdString();
        EXPECT_EQ(got.out, QString());
    }
    // Nothing of the application ran: no database, no preferences.
    EXPECT_FALSE(QFile::exists(home.databasePath()));
    EXPECT_FALSE(QFile::exists(home.preferencesPath()));
}

// The watcher starts at every switch-off and every dimming: through the executable it maps
// Qt Core and the displays of each backend, never the application's widgets, pictures or
// GL, nor what the rest of the x11 backend uses (the bus, input, the screen saver,
// compositing, device notices).
TEST_F(ExecutableEndToEnd, TheWatcherMapsNoWidgetsNorPictures) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(lone.isValid());
    const QString trace = lone.filePath(QStringLiteral("watcher-loader"));
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace);
    // For a process that is gone: it ends at once, with 0.
    const Finished got = run(executable(), {QStringLiteral("--reconnect-displays-after"), QStringLiteral("-1"), QStringLiteral("2")}, env);
    EXPECT_FALSE(got.crashed);
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();

    QString loaded;
    for (const QString& name : QDir(lone.path()).entryList({QStringLiteral("watcher-loader*")}, QDir::Files)) {
        QFile file(lone.filePath(name));
        if (file.open(QIODevice::ReadOnly)) loaded += QString::fromUtf8(file.readAll());
    }
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core"))) << loaded.toStdString();
    ASSERT_TRUE(loaded.contains(QStringLiteral("libXrandr"))) << loaded.toStdString();
    for (const char* library : {"libQt6Widgets", "libQt6Gui", "libQt6OpenGL", "libQt6Svg", "libsqlite3", "libGL",
                                "libQt6DBus", "libXi.so", "libXss", "libXcomposite", "libudev"})
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library << " mapped by the watcher";
}

TEST_F(ExecutableEndToEnd, InstalledTheProgramIsFoundInLibVistrelBesideBin) {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(lone.isValid());
    const QString program = loneExecutable();
    QDir(lone.path()).mkpath(QStringLiteral("lib/vistrel"));
    // The watcher's own program: the application's is not needed for that mode.
    const QString built = QFileInfo(executable()).absolutePath() + QStringLiteral("/vistrel-watcher");
    ASSERT_TRUE(QFile::link(built, lone.filePath(QStringLiteral("lib/vistrel/vistrel-watcher"))));
    // The watcher for a process that is gone ends at once, with 0.
    const Finished got = run(program, {QStringLiteral("--reconnect-displays-after"), QStringLiteral("-1"), QStringLiteral("2")},
                             home.environment());
    EXPECT_FALSE(got.crashed);
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
    EXPECT_FALSE(got.err.contains(QStringLiteral("cannot start"))) << got.err.toStdString();
}

} // namespace
} // namespace vistrel::e2e
