/*
 * Drives AuthRouter with fake page factories so routing can be checked without real screens.
 * fakePages counts how often each page is built and keeps the sign-in callback the router hands
 * over, so clicking the fake sign-in button runs the router's own sign-in path. makeContext gives
 * each test a fresh settings file, optionally seeded with an agent id, and resets the build
 * counters. The last slot uses the real application root instead, to check which screens it hosts.
 */
#include "app.h"
#include "app_context.h"
#include "auth_router.h"
#include "main_shell.h"
#include "screens/login_screen.h"
#include "services/settings_store.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;

class TestAuthRouter : public QObject {
    Q_OBJECT
private slots:
    void routesByStoredAgent_data();
    void routesByStoredAgent();
    void followsSignInAndSignOutWithoutRestart();
    void signInActionRunFromThePageShowsTheShell();
    void rootHostsTheProgramsPages();

private:
    std::unique_ptr<AppContext> makeContext(const std::optional<QString> &agentId);
    AuthPages fakePages();

    // Holds the per-context settings files, which are removed with the directory when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Numbers the settings files so each context gets a file of its own.
    int m_contexts = 0;
    // Build counts for each fake page, reset by every makeContext call.
    int m_signInBuilt = 0;
    int m_shellBuilt = 0;
    // Sign-in callback from the most recent sign-in page build; the fake button calls it when
    // clicked.
    std::function<void()> m_onSignedIn;
};

// Each call writes to a new numbered ini file (s1.ini, s2.ini, and so on), so two contexts in one
// test never share stored settings.
std::unique_ptr<AppContext> TestAuthRouter::makeContext(const std::optional<QString> &agentId) {
    auto store = std::make_unique<QSettingsStore>(m_dir.filePath(u"s%1.ini"_s.arg(++m_contexts)));
    // An empty agent id is still written, so the routing test can tell a stored empty text apart
    // from a missing key.
    if (agentId)
        store->setText(u"agent_id", *agentId);
    m_signInBuilt = 0;
    m_shellBuilt = 0;
    return std::make_unique<AppContext>(std::move(store), true);
}

AuthPages TestAuthRouter::fakePages() {
    return {
        .signIn =
            [this](std::function<void()> onSignedIn) {
                ++m_signInBuilt;
                m_onSignedIn = std::move(onSignedIn);
                auto *button = new QPushButton(u"Sign In"_s);
                button->setObjectName(u"signInPage"_s);
                // The click handler calls through the member rather than a captured copy, so it
                // always runs the callback from the latest build.
                connect(button, &QPushButton::clicked, button, [this] { m_onSignedIn(); });
                // The cast gives the lambda a QWidget pointer return type instead of QPushButton.
                return static_cast<QWidget *>(button);
            },
        .shell =
            [this] {
                ++m_shellBuilt;
                auto *page = new QWidget;
                page->setObjectName(u"shellPage"_s);
                return page;
            },
    };
}

void TestAuthRouter::routesByStoredAgent_data() {
    QTest::addColumn<std::optional<QString>>("agentId");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("signedIn");
    // A missing key and an empty stored id both route to sign-in; only a non-empty id counts as
    // signed in.
    QTest::newRow("missing") << std::optional<QString>() << u"signInPage"_s << false;
    QTest::newRow("empty") << std::optional<QString>(u""_s) << u"signInPage"_s << false;
    QTest::newRow("stored") << std::optional<QString>(u"agent-7"_s) << u"shellPage"_s << true;
}

void TestAuthRouter::routesByStoredAgent() {
    QFETCH(std::optional<QString>, agentId);
    QFETCH(QString, page);
    QFETCH(bool, signedIn);

    auto context = makeContext(agentId);
    AuthRouter router(*context, fakePages());
    // Until the check has run the router only shows progress.
    QVERIFY(router.findChild<QWidget *>(u"authCheckingPage"_s));
    // Auth stays unset until the check completes, which is why the page lookups below poll with
    // QTRY.
    QCOMPARE(context->auth().value(), std::nullopt);

    QTRY_VERIFY(router.findChild<QWidget *>(page));
    QCOMPARE(context->auth().value(), signedIn);
    // The checking page's removal may come after the new page is added, so its absence is polled
    // separately.
    QTRY_VERIFY(!router.findChild<QWidget *>(u"authCheckingPage"_s));
}

void TestAuthRouter::followsSignInAndSignOutWithoutRestart() {
    auto context = makeContext(u"agent-7"_s);
    AuthRouter router(*context, fakePages());
    QTRY_VERIFY(router.findChild<QWidget *>(u"shellPage"_s));

    // A set switches pages at once: the new page exists as soon as set returns, while the old one
    // is gone only after events are processed.
    context->auth().set(false);
    QVERIFY(router.findChild<QWidget *>(u"signInPage"_s));
    QTRY_VERIFY(!router.findChild<QWidget *>(u"shellPage"_s));

    context->auth().set(true);
    QVERIFY(router.findChild<QWidget *>(u"shellPage"_s));
    QTRY_VERIFY(!router.findChild<QWidget *>(u"signInPage"_s));

    // Publishing the same value again keeps the page (and whatever state it holds).
    QPointer<QWidget> shell = router.findChild<QWidget *>(u"shellPage"_s);
    context->auth().set(true);
    // Processing events lets any deferred deletion run before the QPointer, which goes null on
    // deletion, is checked.
    QCoreApplication::processEvents();
    QVERIFY(shell);
    // The shell is built twice, once at startup from the stored agent and once after signing back
    // in. The sign-in page is built once.
    QCOMPARE(m_shellBuilt, 2);
    QCOMPARE(m_signInBuilt, 1);
}

void TestAuthRouter::signInActionRunFromThePageShowsTheShell() {
    auto context = makeContext(std::nullopt);
    AuthRouter router(*context, fakePages());
    router.resize(400, 300);
    router.show();
    QPushButton *signIn = nullptr;
    // The extra parentheses mark the assignment inside QTRY_VERIFY as an intended condition.
    QTRY_VERIFY((signIn = router.findChild<QPushButton *>(u"signInPage"_s)));

    // The page that runs the action is replaced while its click is still being handled.
    QTest::mouseClick(signIn, Qt::LeftButton);
    // The click sets auth synchronously, so the shell already exists when mouseClick returns.
    QCOMPARE(context->auth().value(), true);
    QVERIFY(router.findChild<QWidget *>(u"shellPage"_s));
    QTRY_VERIFY(!router.findChild<QWidget *>(u"signInPage"_s));
}

void TestAuthRouter::rootHostsTheProgramsPages() {
    auto signedOut = makeContext(std::nullopt);
    // With the real page factories, a signed-out context yields a LoginScreen and no MainShell,
    // and a signed-in one yields the reverse.
    TelvaneDesktopApp signInApp(*signedOut);
    QTRY_VERIFY(signInApp.findChild<LoginScreen *>());
    QVERIFY(!signInApp.findChild<MainShell *>());

    auto signedIn = makeContext(u"agent-7"_s);
    TelvaneDesktopApp shellApp(*signedIn);
    QTRY_VERIFY(shellApp.findChild<MainShell *>());
    QVERIFY(!shellApp.findChild<LoginScreen *>());
}

QTEST_MAIN(TestAuthRouter)
#include "tst_auth_router.moc"
