/*
 * Tests the sign-in page against FakeBackend. Fixture builds an AppContext over a temporary
 * settings file and a LoginScreen whose success callback counts sign-ins; tests then type an
 * address, press Return and inspect the requests, stored settings, shown error and button state.
 * RefusingStore stands in for the file store to make one settings write fail. LogRecorder captures
 * debug output so a test can wait for a late answer to be logged after the page has gone.
 */
#include "app_context.h"
#include "build_config.h"
#include "fake_backend.h"
#include "screens/login_screen.h"
#include "services/settings_keys.h"
#include "services/settings_store.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace telvane;
using telvane::test::FakeBackend;
using telvane::test::FakeResponse;
using namespace Qt::Literals::StringLiterals;

// Needed so FakeResponse can be a column in the data-driven test.
Q_DECLARE_METATYPE(telvane::test::FakeResponse)

namespace {

const QByteArray kSignInPath = "/api/agents/signin";

// The sign-in page against the fake backend, with its own settings file.
struct Fixture {
    // Members are destroyed bottom-up: the screen goes before the backend and context it uses, and
    // the temporary directory goes last.
    QTemporaryDir dir;
    // Points into the store that context owns, so it stays valid only while context lives.
    QSettingsStore *settings;
    std::unique_ptr<AppContext> context;
    FakeBackend backend;
    int signedIn = 0;
    // Optional extra step run after each sign-in is counted. One test uses it to replace the page
    // as the app would.
    std::function<void()> onSignedIn;
    std::unique_ptr<LoginScreen> screen;

    Fixture() {
        auto store = std::make_unique<QSettingsStore>(dir.filePath(u"settings.ini"_s));
        settings = store.get();
        context = std::make_unique<AppContext>(std::move(store), true);
        screen = std::make_unique<LoginScreen>(
            *context,
            [this] {
                ++signedIn;
                if (onSignedIn)
                    onSignedIn();
            },
            backend.baseUrl());
        screen->resize(800, 640);
        screen->show();
    }

    QLineEdit *email() const { return screen->findChild<QLineEdit *>(u"emailField"_s); }
    QAbstractButton *button() const {
        return screen->findChild<QAbstractButton *>(u"signInButton"_s);
    }
    QLabel *error() const { return screen->findChild<QLabel *>(u"errorMessage"_s); }
    QWidget *errorBox() const { return screen->findChild<QWidget *>(u"errorBox"_s); }
    // A hidden error box counts as no error, so leftover label text is not mistaken for a shown
    // message.
    QString shownError() const {
        return errorBox()->isVisibleTo(screen.get()) ? error()->text() : QString();
    }

    void submit(const QString &text) {
        email()->setText(text);
        // Return in the field submits the form without touching the button.
        QTest::keyClick(email(), Qt::Key_Return);
    }

    std::optional<QString> stored(QLatin1StringView key) const {
        return settings->text(QString(key));
    }
};

// An in-memory store that refuses to write one key.
class RefusingStore final : public SettingsStore {
public:
    explicit RefusingStore(QString refused)
        : m_refused(std::move(refused)) {}

    std::optional<QString> text(QStringView key) const override {
        const auto it = texts.constFind(key.toString());
        return it == texts.constEnd() ? std::nullopt : std::optional(*it);
    }
    std::optional<bool> boolean(QStringView) const override { return std::nullopt; }
    // Returns false without storing anything for the refused key. Every other key is stored in
    // memory.
    bool setText(QStringView key, const QString &value) override {
        if (key == m_refused)
            return false;
        texts.insert(key.toString(), value);
        return true;
    }
    bool setBoolean(QStringView, bool) override { return true; }
    bool remove(QStringView key) override {
        texts.remove(key.toString());
        return true;
    }

    QHash<QString, QString> texts;

private:
    QString m_refused;
};

// Keeps the debug lines written while it lives, so a test can wait for one.
class LogRecorder {
public:
    // s_lines is static because the handler is a plain function. Clearing it here drops lines kept
    // by an earlier recorder. The destructor restores whatever handler was installed before.
    LogRecorder() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogRecorder::record);
    }
    ~LogRecorder() { qInstallMessageHandler(m_previous); }

    // Matches by prefix, because logged lines go on to carry details the tests do not pin down.
    bool contains(const QString &prefix) const {
        return std::any_of(s_lines.begin(), s_lines.end(),
                           [&](const QString &line) { return line.startsWith(prefix); });
    }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &line) {
        s_lines.append(line);
    }

    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

class TestLoginScreen : public QObject {
    Q_OBJECT

private slots:
    void signsInWithTheTrimmedAddressAndStoresTheIdentity();
    void emptyAddressAsksForOneWithoutARequest_data();
    void emptyAddressAsksForOneWithoutARequest();
    void failedSignInShowsWhyAndStoresNothing_data();
    void failedSignInShowsWhyAndStoresNothing();
    void presenceCredentialsAreStoredOnlyWhenGiven_data();
    void presenceCredentialsAreStoredOnlyWhenGiven();
    void failedSettingsWriteLeavesTheAgentSignedOut();
    void enterWhileLoadingStartsAnotherRequestButClicksDoNot();
    void closingWhileSigningInLeavesNothingBehind();
    void showsTheProductionServerAndIsReachableByKeyboard();
};

void TestLoginScreen::signsInWithTheTrimmedAddressAndStoresTheIdentity() {
    Fixture f;
    f.backend.setRoute("POST", kSignInPath,
                       FakeResponse::answer(200, R"({"error":null,"id":"agent-7","name":"Ada)"
                                                 R"( Lovelace"})"));
    QSignalSpy received(&f.backend, &FakeBackend::requestReceived);

    // Surrounding spaces and a tab must be trimmed both in the request body and in the stored
    // email.
    f.submit(u"  ada@example.com \t"_s);
    QVERIFY(f.button()->isHidden() == false);
    // Right after Return, before any answer, the button is visible but disabled.
    QVERIFY(!f.button()->isEnabled()); // loading

    QTRY_COMPARE(f.signedIn, 1);
    QCOMPARE(f.backend.requests().size(), 1);
    QCOMPARE(f.backend.requests().at(0).body, QByteArray(R"({"email":"ada@example.com"})"));
    QCOMPARE(f.stored(settings_keys::agentId), u"agent-7"_s);
    QCOMPARE(f.stored(settings_keys::agentName), u"Ada Lovelace"_s);
    QCOMPARE(f.stored(settings_keys::agentEmail), u"ada@example.com"_s);
    QCOMPARE(f.stored(settings_keys::apiBaseUrl), f.backend.baseUrl());
    QVERIFY(!f.errorBox()->isVisibleTo(f.screen.get()));
    // The page is about to be replaced and keeps its loading look.
    QVERIFY(!f.button()->isEnabled());
}

void TestLoginScreen::emptyAddressAsksForOneWithoutARequest_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing") << QString();
    QTest::newRow("only white space") << u"   \t "_s;
}

void TestLoginScreen::emptyAddressAsksForOneWithoutARequest() {
    QFETCH(QString, typed);
    Fixture f;
    f.submit(typed);
    // An address of only white space counts as empty and is refused before any request is made.
    QCOMPARE(f.shownError(), u"Please enter your email."_s);
    QVERIFY(f.button()->isEnabled());

    // The check is made before any request exists; a later one proves nothing was queued.
    f.submit(u"a@example.com"_s);
    // Exactly one request arrives, so the refused submission sent nothing.
    QTRY_COMPARE(f.backend.requests().size(), 1);
    QCOMPARE(f.backend.requests().at(0).body, QByteArray(R"({"email":"a@example.com"})"));
}

void TestLoginScreen::failedSignInShowsWhyAndStoresNothing_data() {
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<QString>("expected"); // %1 stands for the backend's base URL
    QTest::addColumn<bool>("exact");

    // With status 200, a text "error" field is shown verbatim and counts as a failure.
    QTest::newRow("refused by the backend")
        << FakeResponse::answer(200, R"({"error":"Agent is disabled","id":"a","name":"n"})")
        << u"Agent is disabled"_s << true;
    // A missing or non-text id or name is reported as a network error naming the field.
    QTest::newRow("empty answer")
        << FakeResponse::answer(200, "{}")
        << u"Network error: the answer's \"id\" is missing or not a text"_s << true;
    QTest::newRow("name is not a text")
        << FakeResponse::answer(200, R"({"id":"a","name":null})")
        << u"Network error: the answer's \"name\" is missing or not a text"_s << true;
    QTest::newRow("error is not a text")
        << FakeResponse::answer(200, R"({"error":{"code":3},"id":"a","name":"n"})")
        << u"Network error: the answer's \"error\" is not a text"_s << true;
    // For a status of 300 or more, the message gives the status, the full URL and the answer's
    // error text.
    QTest::newRow("HTTP error")
        << FakeResponse::answer(404, R"({"error":"No agent with that email"})")
        << u"HTTP 404 from %1/api/agents/signin — No agent with that email"_s << true;
    // Only the prefix is compared, because Qt's own error text follows it.
    QTest::newRow("connection dropped")
        << FakeResponse::close() << u"Network error reaching %1/api/agents/signin: "_s << false;
}

void TestLoginScreen::failedSignInShowsWhyAndStoresNothing() {
    QFETCH(FakeResponse, response);
    QFETCH(QString, expected);
    QFETCH(bool, exact);
    Fixture f;
    f.backend.setRoute("POST", kSignInPath, response);
    // Both failure paths write a debug line, and ignoreMessage keeps it out of the output. The
    // HTTP pattern names 404 because that is the only row with status 300 or more.
    if (response.action == FakeResponse::Action::Close)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API request failed: "_s));
    else if (response.status >= 300)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API error: HTTP 404 "_s));

    f.submit(u"ada@example.com"_s);
    // The button is enabled again once the attempt has ended.
    QTRY_VERIFY(f.button()->isEnabled());

    const QString want = expected.contains("%1"_L1) ? expected.arg(f.backend.baseUrl()) : expected;
    if (exact)
        QCOMPARE(f.shownError(), want);
    else
        QVERIFY2(f.shownError().startsWith(want), qPrintable(f.shownError()));
    QCOMPARE(f.signedIn, 0);
    // No part of the identity is stored after a failure.
    for (const QLatin1StringView key : {settings_keys::agentId, settings_keys::agentName,
                                        settings_keys::agentEmail, settings_keys::apiBaseUrl})
        QVERIFY2(!f.stored(key), key.data());

    // The next attempt clears the message while it runs.
    f.backend.setRoute("POST", kSignInPath, FakeResponse::hold());
    f.submit(u"ada@example.com"_s);
    // The old message is cleared as soon as the new request starts, while its answer is still
    // held.
    QCOMPARE(f.shownError(), QString());
    QTRY_COMPARE(f.backend.heldCount(), 1);
    f.backend.answerHeld(FakeResponse::answer(200, R"({"id":"a","name":"n"})"));
    QTRY_COMPARE(f.signedIn, 1);
}

void TestLoginScreen::presenceCredentialsAreStoredOnlyWhenGiven_data() {
    QTest::addColumn<QByteArray>("supabase"); // JSON text of the answer's "supabase", or empty
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("anonKey");

    // Each value is stored only when it is a non-empty text, independently of the other. Otherwise
    // the old value stays, as the "empty url" and "key not a text" rows show.
    QTest::newRow("both given") << QByteArray(R"({"url":"https://rt.example.com","anon_key":"k2"})")
                                << u"https://rt.example.com"_s << u"k2"_s;
    QTest::newRow("empty url") << QByteArray(R"({"url":"","anon_key":"k2"})") << u"old-url"_s
                               << u"k2"_s;
    QTest::newRow("key not a text")
        << QByteArray(R"({"url":"https://rt.example.com","anon_key":5})")
        << u"https://rt.example.com"_s << u"old-key"_s;
    QTest::newRow("null") << QByteArray("null") << u"old-url"_s << u"old-key"_s;
    QTest::newRow("not an object") << QByteArray(R"("x")") << u"old-url"_s << u"old-key"_s;
    QTest::newRow("absent") << QByteArray() << u"old-url"_s << u"old-key"_s;
}

void TestLoginScreen::presenceCredentialsAreStoredOnlyWhenGiven() {
    QFETCH(QByteArray, supabase);
    QFETCH(QString, url);
    QFETCH(QString, anonKey);
    Fixture f;
    f.settings->setText(QString(settings_keys::supabaseUrl), u"old-url"_s);
    f.settings->setText(QString(settings_keys::supabaseAnonKey), u"old-key"_s);
    QByteArray body = R"({"id":"agent-7","name":"Ada")";
    // With an empty column the key is left out of the answer entirely.
    if (!supabase.isEmpty())
        body += R"(,"supabase":)" + supabase;
    body += '}';
    f.backend.setRoute("POST", kSignInPath, FakeResponse::answer(200, body));

    f.submit(u"ada@example.com"_s);
    QTRY_COMPARE(f.signedIn, 1);
    QCOMPARE(f.stored(settings_keys::supabaseUrl), url);
    QCOMPARE(f.stored(settings_keys::supabaseAnonKey), anonKey);
}

void TestLoginScreen::failedSettingsWriteLeavesTheAgentSignedOut() {
    FakeBackend backend;
    backend.setRoute("POST", kSignInPath, FakeResponse::answer(200, R"({"id":"a","name":"n"})"));
    // Only writes of the email key fail, so the error must come from that write.
    auto store = std::make_unique<RefusingStore>(QString(settings_keys::agentEmail));
    RefusingStore &settings = *store;
    AppContext context(std::move(store), true);
    int signedIn = 0;
    LoginScreen screen(
        context, [&] { ++signedIn; }, backend.baseUrl());
    screen.findChild<QLineEdit *>(u"emailField"_s)->setText(u"ada@example.com"_s);
    QTest::keyClick(screen.findChild<QLineEdit *>(u"emailField"_s), Qt::Key_Return);

    auto *button = screen.findChild<QAbstractButton *>(u"signInButton"_s);
    QTRY_VERIFY(button->isEnabled());
    // The message names the key that could not be saved.
    QCOMPARE(screen.findChild<QLabel *>(u"errorMessage"_s)->text(),
             u"Network error: could not save \"agent_email\""_s);
    QCOMPARE(signedIn, 0);
    // The store ends empty, so nothing of the identity remains after the refused write.
    QVERIFY(settings.texts.isEmpty());
}

void TestLoginScreen::enterWhileLoadingStartsAnotherRequestButClicksDoNot() {
    Fixture f;
    // Like the router: the first success replaces the page.
    QPointer<LoginScreen> page = f.screen.get();
    // release gives up the Fixture's ownership, so deleteLater is the only deletion.
    f.onSignedIn = [&f] { f.screen.release()->deleteLater(); };
    f.backend.setRoute("POST", kSignInPath, FakeResponse::hold());
    f.submit(u"ada@example.com"_s);
    QTRY_COMPARE(f.backend.heldCount(), 1);

    // The click lands on a disabled button and does nothing. Enter in the field starts a second
    // request, so only 2 are held.
    QTest::mouseClick(f.button(), Qt::LeftButton);
    QTest::keyClick(f.email(), Qt::Key_Enter);
    QTRY_COMPARE(f.backend.heldCount(), 2);
    QCOMPARE(f.backend.requests().size(), 2);

    // The first success signs in once, and the page is then deleted.
    QVERIFY(f.backend.answerHeld(FakeResponse::answer(200, R"({"id":"a","name":"n"})")));
    QTRY_COMPARE(f.signedIn, 1);
    QTRY_VERIFY(page.isNull());

    // The recorder is installed after the page is gone. The late 500 is still logged, but it
    // neither signs in again nor changes the stored identity.
    LogRecorder log;
    QVERIFY(f.backend.answerHeld(FakeResponse::answer(500, R"({"error":"late"})")));
    QTRY_VERIFY(log.contains(u"API error: HTTP 500"_s));
    QCOMPARE(f.signedIn, 1);
    QCOMPARE(f.stored(settings_keys::agentId), u"a"_s);
}

void TestLoginScreen::closingWhileSigningInLeavesNothingBehind() {
    Fixture f;
    f.backend.setRoute("POST", kSignInPath, FakeResponse::hold());
    f.submit(u"ada@example.com"_s);
    QTRY_COMPARE(f.backend.heldCount(), 1);
    // The page is destroyed while its request is held. The late answer must not reach the success
    // callback.
    f.screen.reset();

    LogRecorder log;
    QVERIFY(f.backend.answerHeld(FakeResponse::answer(500, R"({"error":"late"})")));
    QTRY_VERIFY(log.contains(u"API error: HTTP 500"_s));
    QCOMPARE(f.signedIn, 0);
}

void TestLoginScreen::showsTheProductionServerAndIsReachableByKeyboard() {
    QTemporaryDir dir;
    AppContext context(std::make_unique<QSettingsStore>(dir.filePath(u"s.ini"_s)), true);
    // No base URL is given, so the page uses the production server, and the badge shows it in its
    // accessible description.
    LoginScreen screen(context, [] {});
    screen.resize(800, 640);
    screen.show();
    screen.activateWindow();

    auto *badge = screen.findChild<QWidget *>(u"serverBadge"_s);
    QVERIFY(badge);
    QCOMPARE(badge->accessibleDescription(), QString::fromUtf8(kProductionApiBaseUrl));

    auto *email = screen.findChild<QLineEdit *>(u"emailField"_s);
    auto *button = screen.findChild<QAbstractButton *>(u"signInButton"_s);
    // The email field takes focus on show, and Tab moves focus to the button.
    QTRY_VERIFY(email->hasFocus());
    QCOMPARE(email->accessibleName(), u"Email"_s);
    QCOMPARE(button->accessibleName(), u"Sign In"_s);
    QTest::keyClick(email, Qt::Key_Tab);
    QTRY_VERIFY(button->hasFocus());
}

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
