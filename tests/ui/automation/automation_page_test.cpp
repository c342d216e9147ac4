// The Automation page: its switches write their settings, the rows that follow them, the
// port stepper and the curl example, and the token row (hidden, shown, copied, renewed).
// With VISTREL_SCREENSHOT_DIR set, the page is saved there as automation-page.png, and
// without the session bus as automation-no-session-bus.png.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "core/store/database.hpp"
#include "services/automation/automation_server.hpp"
#include "services/automation/automation_token.hpp"
#include "services/automation/settings_model_source.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/automation/automation_sections.hpp"
#include "ui/shell/appearance.hpp"

using namespace vistrel;

namespace {

class AutomationPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetApplication("test_ui_automation");
        ASSERT_TRUE(dir.isValid());
        settings.loadIfNeeded();
        token = std::make_unique<AutomationToken>(makeFileStore(dir.filePath(QStringLiteral("token")).toStdString()),
                                                  makeFileStore(dir.filePath(QStringLiteral("token2")).toStdString()));
    }
    AutomationPageServices services() {
        AutomationPageServices out{settings, token.get(), database, nullptr, nullptr, QStringLiteral("/usr/bin/vistrel")};
        out.confirmNewToken = [this] { return confirmNewToken ? confirmNewToken() : false; };
        return out;
    }
    template <typename T = QWidget>
    static T* child(const QWidget& w, const char* name) {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static bool shown(const QWidget& w, const char* name) { return child(w, name)->isVisible(); }

    QTemporaryDir dir;
    AppDatabase database = AppDatabase::inMemory();
    SettingsViewModel settings{database};
    std::unique_ptr<AutomationToken> token;
    std::function<bool()> confirmNewToken;
};

// A secret store that never answers, as on a desktop without a Secret Service.
class AbsentStore final : public SecretStore {
public:
    Read read() override { return {Status::unavailable}; }
    Status write(const std::string&) override { return Status::unavailable; }
    void remove() override {}
};

TEST_F(AutomationPageTest, SwitchesWriteTheirSettingsAndBringTheirRows) {
    AutomationSections page(services());
    page.show();
    EXPECT_FALSE(shown(page, "examples"));
    EXPECT_FALSE(shown(page, "httpRows"));
    EXPECT_TRUE(page.token().isEmpty()) << "no token is read while HTTP is off";

    child<QCheckBox>(page, "displaysAutomation")->click();
    EXPECT_TRUE(settings.settings().displaysAutomation);
    EXPECT_TRUE(shown(page, "examples"));
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel* label : child(page, "examples")->findChildren<QLabel*>()) out << label->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("/usr/bin/vistrel display set display=main brightness=60%")));
    EXPECT_TRUE(texts.contains(QStringLiteral("xdg-open \"vistrel://display/toggle?display=main&invert\"")));

    child<QCheckBox>(page, "displaysHTTPEnabled")->click();
    EXPECT_TRUE(settings.settings().displaysHTTPEnabled);
    EXPECT_TRUE(shown(page, "httpRows"));
    // Switching HTTP on made and read the token.
    EXPECT_EQ(page.token().size(), 64);
    EXPECT_EQ(page.token().toStdString(), token->current());

    // The stepper keeps to 1024–65535 and the example follows the port.
    auto* port = child<QSpinBox>(page, "port");
    EXPECT_EQ(port->value(), 55777);
    port->setValue(70000);
    EXPECT_EQ(settings.settings().displaysHTTPPort, 65535);
    port->setValue(10);
    EXPECT_EQ(settings.settings().displaysHTTPPort, 1024);
    port->stepUp();
    EXPECT_EQ(settings.settings().displaysHTTPPort, 1025);
    EXPECT_EQ(child<QLabel>(page, "curlExample")->text(),
              QStringLiteral("curl -H \"Authorization: Bearer <token>\" \"http://127.0.0.1:1025/display/get\""));
    EXPECT_EQ(port->text(), QStringLiteral("1025"));

    // Off again: the rows go, the settings stay as written.
    child<QCheckBox>(page, "displaysHTTPEnabled")->click();
    child<QCheckBox>(page, "displaysAutomation")->click();
    EXPECT_FALSE(shown(page, "httpRows"));
    EXPECT_FALSE(shown(page, "examples"));
    EXPECT_FALSE(settings.settings().displaysAutomation);
    EXPECT_FALSE(settings.settings().displaysHTTPEnabled);
    EXPECT_EQ(settings.settings().displaysHTTPPort, 1025);
}

// The note on the session bus says what holds: the actions are offered there only while
// the program's object is on the bus; it is read again when the page shows.
TEST_F(AutomationPageTest, TheBusNoteSaysWhetherTheActionsAreOnTheSessionBus) {
    bool onBus = false;
    AutomationPageServices withBus = services();
    withBus.busOffersActions = [&onBus] { return onBus; };
    AutomationSections page(std::move(withBus));
    page.show();
    auto* note = child<QLabel>(page, "busNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Vistrel's display actions are not on the session bus")))
        << note->text().toStdString();
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        page.resize(760, page.sizeHint().height());
        test::letLayoutsRun();
        EXPECT_TRUE(page.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("automation-no-session-bus.png"))));
    }
    onBus = true;
    page.hide();
    page.show();
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("The session bus offers Vistrel's display actions")))
        << note->text().toStdString();
}

TEST_F(AutomationPageTest, TokenRowHidesShowsCopiesAndRenews) {
    settings.edit([](AppSettings& s) { s.displaysHTTPEnabled = true; });
    AutomationSections page(services());
    page.show();
    const QString first = page.token();
    ASSERT_EQ(first.size(), 64);
    auto* text = child<QLabel>(page, "token");
    auto* showHide = child<QPushButton>(page, "showToken");
    // Hidden: sixteen bullets, whatever the token's length.
    EXPECT_EQ(text->text(), QString(16, QChar(0x2022)));
    EXPECT_EQ(showHide->text(), QStringLiteral("Show"));
    // Copy while hidden puts the real token on the clipboard.
    child<QPushButton>(page, "copyToken")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);

    showHide->click();
    EXPECT_EQ(text->text(), first);
    EXPECT_EQ(showHide->text(), QStringLiteral("Hide"));
    // Shown whole: the label is never narrower than the token, and it can be selected. Its
    // width is the one the page gives it once laid out again around the longer text.
    test::letLayoutsRun();
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(first));
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    showHide->click();
    EXPECT_FALSE(page.tokenShown());

    // New asks first: declined, nothing changes.
    int asked = 0;
    bool answer = false;
    confirmNewToken = [&] {
        ++asked;
        return answer;
    };
    child<QPushButton>(page, "newToken")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page.token(), first);
    EXPECT_EQ(token->current(), first.toStdString());
    // Agreed: it replaces the stored token and keeps the row hidden.
    answer = true;
    child<QPushButton>(page, "newToken")->click();
    EXPECT_EQ(asked, 2);
    EXPECT_NE(page.token(), first);
    EXPECT_EQ(page.token().size(), 64);
    EXPECT_EQ(page.token().toStdString(), token->current());
    EXPECT_EQ(text->text(), QString(16, QChar(0x2022)));

    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        settings.edit([](AppSettings& s) { s.displaysAutomation = true; });
        page.resize(760, page.sizeHint().height());
        page.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("automation-page.png")));
    }
}

// The note says where the token really is: the secret store, or the private file when no
// secret store answered.
TEST_F(AutomationPageTest, NoteSaysWhereTheTokenIsKept) {
    settings.edit([](AppSettings& s) { s.displaysHTTPEnabled = true; });
    {
        AutomationSections page(services());
        page.show();
        ASSERT_EQ(token->place(), AutomationToken::Place::secretStore);
        EXPECT_TRUE(child<QLabel>(page, "tokenPlace")->text().endsWith(QStringLiteral("kept in the secret store.")));
    }
    token = std::make_unique<AutomationToken>(std::make_unique<AbsentStore>(),
                                              makeFileStore(dir.filePath(QStringLiteral("file-token")).toStdString()));
    AutomationSections page(services());
    page.show();
    EXPECT_EQ(page.token().size(), 64);
    EXPECT_EQ(token->place(), AutomationToken::Place::file);
    const QString note = child<QLabel>(page, "tokenPlace")->text();
    EXPECT_FALSE(note.contains(QStringLiteral("kept in the secret store"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("a file in Vistrel's data folder that only you can read"))) << note.toStdString();
}

TEST_F(AutomationPageTest, SaysWhyThereIsNoTokenAndHowToMendIt) {
    // The token's folder is open to other users: no token is kept, every request refused.
    const QString open = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(open.toLocal8Bit().constData(), 0755), 0);
    token = std::make_unique<AutomationToken>(makeFileStore((open + QStringLiteral("/token")).toStdString()),
                                              makeFileStore(dir.filePath(QStringLiteral("token2")).toStdString()));
    settings.edit([](AppSettings& s) { s.displaysHTTPEnabled = true; });
    AutomationSections page(services());
    page.show();
    EXPECT_TRUE(page.token().isEmpty());
    ASSERT_TRUE(shown(page, "tokenProblem"));
    const auto labels = child(page, "tokenProblem")->findChildren<QLabel*>();
    const bool says = std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
        return label->text().contains(QStringLiteral("other users can open the data folder ") + open) &&
               label->text().contains(QStringLiteral("chmod 700 ") + open);
    });
    EXPECT_TRUE(says) << "the notice names the folder and the command that mends it";
    // With VISTREL_SCREENSHOT_DIR set, the HTTP part with the notice is saved there in both
    // themes (automation-token-problem.png, automation-token-problem-dark.png); a page made
    // under each theme, as the application makes it.
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        for (const auto theme : {ThemePreference::light, ThemePreference::dark}) {
            applyThemePreference(theme);
            AutomationSections shot(services());
            shot.resize(760, shot.sizeHint().height());
            shot.show();
            const QString name = theme == ThemePreference::dark ? QStringLiteral("automation-token-problem-dark.png")
                                                                 : QStringLiteral("automation-token-problem.png");
            EXPECT_TRUE(child(shot, "httpRows")->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(name)));
        }
        applyThemePreference(ThemePreference::system);
    }

    // Mended, and HTTP switched off and on: the token is there and the notice gone.
    ASSERT_EQ(::chmod(open.toLocal8Bit().constData(), 0700), 0);
    child<QCheckBox>(page, "displaysHTTPEnabled")->click();
    child<QCheckBox>(page, "displaysHTTPEnabled")->click();
    EXPECT_EQ(page.token().size(), 64);
    EXPECT_FALSE(shown(page, "tokenProblem"));
}

// Another program holds the HTTP port: the page says so beside the curl line, which names
// the port requests go to, and the notice goes once the port is free (the server takes it
// again by itself). A stored port outside 1024–65535 is told too, without a curl line.
TEST_F(AutomationPageTest, SaysWhenHTTPRequestsDoNotReachTheProgram) {
    // A listener of another program on a free port.
    const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(squatter, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t taken = ntohs(address.sin_port);

    struct : CommandRunner {
        AutomationReply run(const DisplayCommand&) override { return AutomationReply{true, "ok"}; }
    } runner;
    struct : TokenSource {
        std::string current() override { return std::string(64, 'd'); }
    } token;
    AutomationServer server(runner, token);
    SettingsModelAutomationSource source(settings);
    server.setSettingsSource(&source);
    server.started = true;
    settings.edit([&](AppSettings& s) {
        s.displaysHTTPEnabled = true;
        s.displaysHTTPPort = taken;
    });
    auto withServer = services();
    withServer.server = &server;
    AutomationSections page(withServer);
    page.resize(760, page.sizeHint().height());
    page.show();
    auto* notice = child<QLabel>(page, "httpProblemText");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(page, "httpProblem"); }, 30000));
    const QString port = QString::number(taken);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Port ") + port + QStringLiteral(" is in use by another program")))
        << notice->text().toStdString();
    EXPECT_TRUE(child<QLabel>(page, "curlExample")->text().contains(QStringLiteral("127.0.0.1:") + port));

    // With VISTREL_SCREENSHOT_DIR set, the HTTP part with the notice is saved there in both
    // themes (automation-port-in-use.png, automation-port-in-use-dark.png).
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        for (const auto theme : {ThemePreference::light, ThemePreference::dark}) {
            applyThemePreference(theme);
            AutomationSections shot(withServer);
            shot.resize(760, shot.sizeHint().height());
            shot.show();
            test::letLayoutsRun();
            const QString name = theme == ThemePreference::dark ? QStringLiteral("automation-port-in-use-dark.png")
                                                                 : QStringLiteral("automation-port-in-use.png");
            EXPECT_TRUE(child(shot, "httpRows")->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(name)));
        }
        applyThemePreference(ThemePreference::system);
    }

    ::close(squatter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(page, "httpProblem"); }, 30000));
    EXPECT_TRUE(server.http().isListening());

    // A stored port the stepper could not have chosen: nothing listens, and the page says so.
    settings.edit([](AppSettings& s) { s.displaysHTTPPort = 80; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(page, "httpProblem"); }, 30000));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("The stored port 80 is not one from 1024 to 65535")));
    EXPECT_FALSE(shown(page, "curlExample"));
    server.setSettingsSource(nullptr);
}

} // namespace
