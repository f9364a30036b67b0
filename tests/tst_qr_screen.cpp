/*
 * Tests the pairing page, which fetches a pairing secret from a backend and shows it as a QR code
 * and as copyable values. Each test runs against a fake HTTP backend and its own settings file in
 * a temporary directory. Fixture builds an AppContext over that file, seeds agent id "a1" and the
 * fake backend's URL, then opens the screen and waits for the first stateChanged that ends
 * loading. Address listers are passed in, so the choice of desktop address can be driven with LAN,
 * loopback-only and throwing listings. Remote-host cases point the application proxy at the fake
 * backend, and cleanup resets it after every test function.
 */
#include "app_context.h"
#include "fake_backend.h"
#include "screens/qr_screen.h"
#include "services/settings_keys.h"
#include "services/settings_store.h"
#include "widgets/qr_code_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

using namespace telvane;
using telvane::test::FakeBackend;
using telvane::test::FakeResponse;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Lets FakeResponse be a QTest data column, as failuresShowOneMessage_data uses it.
Q_DECLARE_METATYPE(telvane::test::FakeResponse)

namespace {

// The request path for agent "a1"; routes are keyed on it, and cases with a base path in the API
// URL put that path in front of it.
const QByteArray kSecretPath = "/api/agents/a1/pairing-secret";
// Its agent_id differs from the stored "a1", so the tests can tell that the payload takes the
// backend's value while state.agentId keeps the setting.
const QByteArray kAnswer = R"({"agent_id":"backend-a1","pairing_secret":"s3cr3t-77"})";
// Stands for a backend on another machine; the fake backend is reached as its proxy.
const QString kRemoteHost = u"api.telvane.test"_s;

// Loopback, link-local IPv4 and IPv6, then two private addresses; the expected payloads pick the
// fourth entry, so the entries before it must be passed over.
QList<QHostAddress> lanAddresses() {
    return {QHostAddress(u"127.0.0.1"_s), QHostAddress(u"169.254.10.1"_s),
            QHostAddress(u"fe80::1"_s), QHostAddress(u"192.168.1.20"_s),
            QHostAddress(u"10.0.0.5"_s)};
}

// Only loopback addresses, so no LAN address can be found.
QList<QHostAddress> noLanAddress() {
    return {QHostAddress(u"127.0.0.1"_s), QHostAddress(u"::1"_s)};
}

// Stands for an interface listing that fails; the screen is expected to log the exception text and
// show the LAN error.
QList<QHostAddress> failingListing() {
    throw std::runtime_error("interfaces unavailable");
}

// The pairing page against the fake backend, with its own settings file.
struct Fixture {
    // Declared before context, and members are destroyed in reverse order, so the directory
    // outlives the store that writes settings.ini into it.
    QTemporaryDir dir;
    // Non-owning; it points into the store that context owns once the constructor has moved it
    // there.
    QSettingsStore *settings;
    std::unique_ptr<AppContext> context;
    FakeBackend backend;

    // Default timings unless a test shortens one, as copyButtonsCopyThePanelValues does for
    // copiedMessage.
    explicit Fixture(Timings timings = {}) {
        // The raw pointer is taken before the unique_ptr is moved into the context, while store
        // still holds it.
        auto store = std::make_unique<QSettingsStore>(dir.filePath(u"settings.ini"_s));
        settings = store.get();
        context = std::make_unique<AppContext>(std::move(store), true, Clock::system(), timings);
        // Valid settings by default, so open() loads successfully unless a test removes or
        // overrides them.
        settings->setText(QString(settings_keys::agentId), u"a1"_s);
        settings->setText(QString(settings_keys::apiBaseUrl), backend.baseUrl());
    }

    // Writes one settings key under the QString form that the store's setText takes.
    void set(QLatin1StringView key, const QString &value) {
        settings->setText(QString(key), value);
    }

    // Opens the page and waits until it has finished loading.
    std::unique_ptr<QrScreen> open(QrScreen::AddressLister addresses = lanAddresses) {
        // The address lister is handed to the screen, so its LAN address comes from the test
        // rather than the machine.
        auto screen = std::make_unique<QrScreen>(*context, std::move(addresses));
        screen->resize(1000, 800);
        screen->show();
        // Waits only if the page is still loading after show(); if no stateChanged arrives within
        // 10 s it returns nullptr, and callers fail on QVERIFY(screen).
        if (screen->state().loading) {
            QSignalSpy changed(screen.get(), &QrScreen::stateChanged);
            if (!changed.wait(10000))
                return nullptr;
        }
        return screen;
    }
};

// Returns an empty string when no errorMessage label exists, so the comparison fails instead of
// dereferencing null.
QString errorShown(const QrScreen &screen) {
    const auto *message = screen.findChild<QLabel *>(u"errorMessage"_s);
    return message ? message->text() : QString();
}

} // namespace

class TestQrScreen : public QObject {
    Q_OBJECT

private slots:
    // Tests with remote hosts set an application-wide proxy; resetting it here keeps it from
    // reaching the next test function.
    void cleanup() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    void payloadCarriesWhatThePhoneNeeds_data();
    void payloadCarriesWhatThePhoneNeeds();
    void failuresShowOneMessage_data();
    void failuresShowOneMessage();
    void codeIsAStandardSymbolOfThePayload();
    void copyButtonsCopyThePanelValues();
    void refreshLoadsAgainAndRetryRecovers();
    void closingWhileLoadingLeavesNothingBehind();
    void secretIsNeverShownOrLogged();
    void columnsStackBelowTheBreakpoint();
    void controlsAreNamedAndInVisualOrder();
};

void TestQrScreen::payloadCarriesWhatThePhoneNeeds_data() {
    QTest::addColumn<QString>("apiUrl"); // %1 = the fake backend's port
    QTest::addColumn<bool>("remote");
    // Selects lanAddresses or noLanAddress for the screen.
    QTest::addColumn<bool>("hasLan");
    // nullopt leaves the setting unset, and those rows expect ws_port "8765"; a stored empty
    // string stays empty in the payload.
    QTest::addColumn<std::optional<QString>>("wsPort");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("payload");

    const std::optional<QString> none;
    // A remote URL keeps its host in api_url, minus the trailing slash, and desktop_ip is the LAN
    // address.
    QTest::newRow("signed in normally")
        << u"http://api.telvane.test/"_s << true << true << none << kAnswer
        << uR"({"api_url":"http://api.telvane.test","agent_id":"backend-a1",)"
           uR"("pairing_secret":"s3cr3t-77","desktop_ip":"192.168.1.20","ws_port":"8765"})"_s;
    // For localhost the host is replaced by the LAN address, while the port and the path are kept
    // and the trailing slash is dropped.
    QTest::newRow("localhost with port and path")
        << u"http://localhost:%1/base/v1/"_s << false << true << std::optional(u"9001"_s) << kAnswer
        << uR"({"api_url":"http://192.168.1.20:%1/base/v1","agent_id":"backend-a1",)"
           uR"("pairing_secret":"s3cr3t-77","desktop_ip":"192.168.1.20","ws_port":"9001"})"_s;
    // A loopback IP is replaced in the same way, and the empty ws_port is not swapped for the
    // default.
    QTest::newRow("loopback address")
        << u"http://127.0.0.1:%1"_s << false << true << std::optional(u""_s) << kAnswer
        << uR"({"api_url":"http://192.168.1.20:%1","agent_id":"backend-a1",)"
           uR"("pairing_secret":"s3cr3t-77","desktop_ip":"192.168.1.20","ws_port":""})"_s;
    // With no LAN address, desktop_ip falls back to the API URL's host.
    QTest::newRow("remote host without a LAN address")
        << u"http://api.telvane.test"_s << true << false << std::optional(u"8800"_s) << kAnswer
        << uR"({"api_url":"http://api.telvane.test","agent_id":"backend-a1",)"
           uR"("pairing_secret":"s3cr3t-77","desktop_ip":"api.telvane.test","ws_port":"8800"})"_s;
    // Missing answer fields become JSON null rather than an error.
    QTest::newRow("answer without the pairing values")
        << u"http://api.telvane.test"_s << true << true << none << QByteArray("{}")
        << uR"({"api_url":"http://api.telvane.test","agent_id":null,"pairing_secret":null,)"
           uR"("desktop_ip":"192.168.1.20","ws_port":"8765"})"_s;
    // The expected text keeps 2.0 and the object exactly as the backend wrote them, so the values
    // pass through as their JSON text.
    QTest::newRow("answer values copied unchanged")
        << u"http://api.telvane.test"_s << true << true << none
        << QByteArray(R"({"pairing_secret":{"v":2,"k":[1,2.0]},"agent_id":12})")
        << uR"({"api_url":"http://api.telvane.test","agent_id":12,)"
           uR"("pairing_secret":{"v":2,"k":[1,2.0]},"desktop_ip":"192.168.1.20","ws_port":"8765"})"_s;
}

void TestQrScreen::payloadCarriesWhatThePhoneNeeds() {
    QFETCH(QString, apiUrl);
    QFETCH(bool, remote);
    QFETCH(bool, hasLan);
    QFETCH(std::optional<QString>, wsPort);
    QFETCH(QByteArray, answer);
    QFETCH(QString, payload);

    Fixture f;
    const QString port = QString::number(f.backend.port());
    // Substitutes the fake backend's port only where the URL has a placeholder.
    const QString stored = apiUrl.contains("%1"_L1) ? apiUrl.arg(port) : apiUrl;
    f.set(settings_keys::apiBaseUrl, stored);
    if (wsPort)
        f.set(settings_keys::wsPort, *wsPort);
    if (remote) {
        // Requests for the remote host then travel through the fake backend acting as an HTTP
        // proxy, which records the absolute URL as the target, asserted below; a default answer
        // serves whatever target arrives.
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, f.backend.port()));
        f.backend.setDefault(FakeResponse::answer(200, answer));
    } else {
        // The route is the stored URL's path without its trailing slash plus kSecretPath, e.g.
        // "/base/v1/" gives "/base/v1/api/agents/a1/pairing-secret".
        const QByteArray prefix = QUrl(stored).path().toUtf8();
        f.backend.setRoute("GET", (prefix.endsWith('/') ? prefix.chopped(1) : prefix) + kSecretPath,
                           FakeResponse::answer(200, answer));
    }

    const auto screen = f.open(hasLan ? lanAddresses : noLanAddress);
    QVERIFY(screen);
    const QrScreenState &state = screen->state();
    // Prints any error text, so a failing row shows why the page did not load.
    QVERIFY2(!state.error, qPrintable(state.error.value_or(QString())));
    const QString expected = payload.contains("%1"_L1) ? payload.arg(port) : payload;
    QCOMPARE(state.payload, expected);
    // state.agentId is the stored setting, not the backend's "backend-a1".
    QCOMPARE(state.agentId, u"a1"_s);
    QCOMPARE(f.backend.requests().size(), 1);
    if (remote)
        QCOMPARE(f.backend.requests().at(0).target,
                 "http://api.telvane.test/api/agents/a1/pairing-secret");
    // The code carries exactly that text.
    const auto *code = screen->findChild<QrCodeView *>(u"qrCode"_s);
    QVERIFY(code);
    QCOMPARE(code->data(), expected.toUtf8());
}

void TestQrScreen::failuresShowOneMessage_data() {
    QTest::addColumn<std::optional<QString>>("agentId");
    QTest::addColumn<std::optional<QString>>("apiUrl"); // %1 = the fake backend's base URL
    QTest::addColumn<QString>("addresses");             // lan, none or failing
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    const auto ok = FakeResponse::answer(200, kAnswer);
    // A "%1" placeholder, replaced below by the fake backend's base URL.
    const std::optional<QString> backend = u"%1"_s;
    // No request is made: the missing setting is reported before any network call.
    QTest::newRow("no agent id") << std::optional<QString>() << backend << u"lan"_s << ok
                                 << u"No Agent ID configured. Sign in or open Settings to "
                                    u"configure your agent."_s
                                 << 0;
    QTest::newRow("empty agent id") << std::optional(u""_s) << backend << u"lan"_s << ok
                                    << u"No Agent ID configured. Sign in or open Settings to "
                                       u"configure your agent."_s
                                    << 0;
    QTest::newRow("no API URL") << std::optional(u"a1"_s) << std::optional<QString>() << u"lan"_s
                                << ok
                                << u"No API URL configured. Open Settings and enter the web "
                                   u"admin URL."_s
                                << 0;
    // The message joins the status, the full request URL and the body's "error" field after a
    // dash.
    QTest::newRow("HTTP error")
        << std::optional(u"a1"_s) << backend << u"lan"_s
        << FakeResponse::answer(403, R"({"error":"Agent disabled"})")
        << u"HTTP 403 from %1/api/agents/a1/pairing-secret — Agent disabled"_s << 1;
    const QString lanError =
        u"Cannot determine your LAN IP address. Set the API URL in Settings to your "
        u"machine's LAN IP (e.g. http://192.168.1.50:3000) instead of localhost."_s;
    // One request is still made, so the secret is fetched before the address lookup fails.
    QTest::newRow("localhost without a LAN address")
        << std::optional(u"a1"_s) << backend << u"none"_s << ok << lanError << 1;
    QTest::newRow("localhost, interfaces cannot be listed")
        << std::optional(u"a1"_s) << backend << u"failing"_s << ok << lanError << 1;
}

void TestQrScreen::failuresShowOneMessage() {
    QFETCH(std::optional<QString>, agentId);
    QFETCH(std::optional<QString>, apiUrl);
    QFETCH(QString, addresses);
    QFETCH(FakeResponse, response);
    QFETCH(QString, message);
    QFETCH(int, requests);

    Fixture f;
    // Both seeded keys are removed, so each row starts from its own settings only.
    f.settings->remove(QString(settings_keys::agentId));
    f.settings->remove(QString(settings_keys::apiBaseUrl));
    if (agentId)
        f.set(settings_keys::agentId, *agentId);
    if (apiUrl)
        f.set(settings_keys::apiBaseUrl, apiUrl->arg(f.backend.baseUrl()));
    f.backend.setRoute("GET", kSecretPath, response);
    // An HTTP error is also logged at debug level; the pattern names 403, the only error status
    // among these rows.
    if (response.status >= 300)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API error: HTTP 403 "_s));
    if (addresses == "failing"_L1)
        QTest::ignoreMessage(QtDebugMsg, "Could not get local IP: interfaces unavailable");

    // "lan" and "none" pick their listers, and any other value picks failingListing.
    const auto screen = f.open(addresses == "lan"_L1    ? lanAddresses
                               : addresses == "none"_L1 ? noLanAddress
                                                        : failingListing);
    QVERIFY(screen);
    const QString expected = message.contains("%1"_L1) ? message.arg(f.backend.baseUrl()) : message;
    QCOMPARE(screen->state().error, expected);
    QVERIFY(!screen->state().payload);
    QVERIFY(!screen->state().loading);
    QCOMPARE(errorShown(*screen), expected);
    QCOMPARE(screen->findChild<QLabel *>(u"errorTitle"_s)->text(), u"Could not generate QR"_s);
    // On failure no QrCodeView exists at all, not merely a hidden one.
    QVERIFY(!screen->findChild<QrCodeView *>());
    QCOMPARE(f.backend.requests().size(), requests);
}

void TestQrScreen::codeIsAStandardSymbolOfThePayload() {
    Fixture f;
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    const auto screen = f.open();
    QVERIFY(screen);
    auto *code = screen->findChild<QrCodeView *>(u"qrCode"_s);
    // symbol() must be set once the payload has loaded.
    QVERIFY(code && code->symbol());
    QCOMPARE(code->accessibleName(), u"qr code"_s);
    QCOMPARE(code->size(), QSize(240, 240));

    // Byte-mode capacity at level L by version: the symbol is the smallest that holds the text.
    const int capacity[] = {0, 17, 32, 53, 78, 106, 134, 154, 192, 230, 271, 321, 367, 425};
    const QrSymbol &symbol = *code->symbol();
    // Capacity is counted in UTF-8 bytes, not characters.
    const auto length = screen->state().payload->toUtf8().size();
    // The version must lie within the table, so capacity[version - 1] below is in range.
    QVERIFY(symbol.version >= 1 && symbol.version < int(std::size(capacity)));
    QVERIFY(length <= capacity[symbol.version]);
    // With capacity[0] = 0, version 1 passes this check for any non-empty payload; for higher
    // versions it proves that the next smaller one would not fit.
    QVERIFY(length > capacity[symbol.version - 1]);
    // E.g. version 5 gives 17 + 20 = 37 modules per side.
    QCOMPARE(symbol.width, 17 + 4 * symbol.version);
    QCOMPARE(symbol.modules.size(), std::size_t(symbol.width * symbol.width));
    // Finder pattern corners: a dark ring around a light ring around a dark core.
    for (const auto &[x, y] : {std::pair{0, 0}, {symbol.width - 7, 0}, {0, symbol.width - 7}}) {
        // Opposite corners of the outer ring are dark, then the light ring at offset 1 and the
        // dark core at offset 3.
        QVERIFY(symbol.isDark(x, y) && symbol.isDark(x + 6, y + 6));
        QVERIFY(!symbol.isDark(x + 1, y + 1) && symbol.isDark(x + 3, y + 3));
    }

    // Samples the rendered widget: border pixels are white, and the first finder module is drawn
    // in the dark module colour.
    const QImage image = code->grab().toImage();
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));     // quiet border
    QCOMPARE(image.pixel(11, 11), QRgb(0xFF111111));      // first finder module
    QCOMPARE(image.pixel(234, 120), qRgb(255, 255, 255)); // quiet border, right
}

void TestQrScreen::copyButtonsCopyThePanelValues() {
    Timings timings;
    // Shortened so the transient message goes away quickly enough for QTRY_VERIFY.
    timings.copiedMessage = 50ms;
    Fixture f(timings);
    const QString port = QString::number(f.backend.port());
    // localhost, so the API URL row shows the address substituted with the LAN address, as the
    // expected row value shows.
    f.set(settings_keys::apiBaseUrl, u"http://localhost:%1/"_s.arg(port));
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    const auto screen = f.open();
    QVERIFY(screen);

    const struct {
        QString row, value, message;
    } rows[] = {
        {u"agentIdRow"_s, u"a1"_s, u"Agent ID copied"_s},
        {u"apiUrlRow"_s, u"http://192.168.1.20:%1"_s.arg(port), u"API URL copied"_s},
    };
    for (const auto &row : rows) {
        auto *panelRow = screen->findChild<QWidget *>(row.row);
        QVERIFY(panelRow);
        auto *copy = panelRow->findChild<QAbstractButton *>(u"copyButton"_s);
        QCOMPARE(copy->toolTip(), u"Copy"_s);
        // The visible value is exposed as the accessible name of the row's metaValue widget.
        QCOMPARE(panelRow->findChild<QWidget *>(u"metaValue"_s)->accessibleName(), row.value);
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), row.value);
        auto *message = screen->findChild<QLabel *>(u"transientMessage"_s);
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->text(), row.message);
        // The message is removed, not just hidden, before the next row; otherwise that row could
        // find the old label.
        QTRY_VERIFY(!screen->findChild<QLabel *>(u"transientMessage"_s));
    }
}

void TestQrScreen::refreshLoadsAgainAndRetryRecovers() {
    Fixture f;
    // A queued 500 answers the first request, and later ones fall back to the 200 route, as the
    // retry below shows.
    f.backend.enqueueFor("GET", kSecretPath, FakeResponse::answer(500, "boom"));
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    // The failed load is logged at debug level.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API error: HTTP 500 "_s));
    const auto screen = f.open();
    QVERIFY(screen);
    // The error text ends with the response body after a dash.
    QVERIFY(screen->state().error->endsWith(u"— boom"_s));
    auto *refresh = screen->findChild<QAbstractButton *>(u"refreshButton"_s);
    // Refresh stays visible in the error state.
    QVERIFY(refresh->isVisible());

    QSignalSpy changed(screen.get(), &QrScreen::stateChanged);
    QTest::mouseClick(screen->findChild<QAbstractButton *>(u"retryButton"_s), Qt::LeftButton);
    // Retry enters loading at once, checked before the event loop runs.
    QVERIFY(screen->state().loading);
    // While loading, refresh is hidden and a skeleton placeholder stands in for the content.
    QVERIFY(!refresh->isVisible());
    QVERIFY(screen->findChild<QWidget *>(u"pairSkeleton"_s));
    QTRY_VERIFY(!screen->state().loading);
    QVERIFY(screen->state().payload);
    QVERIFY(refresh->isVisible());

    // New answer, so the refresh result can be told apart from the retry result.
    f.backend.setRoute("GET", kSecretPath,
                       FakeResponse::answer(200, R"({"agent_id":"a1","pairing_secret":"new"})"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(screen->state().loading);
    QTRY_VERIFY(!screen->state().loading);
    QVERIFY(screen->state().payload->contains(uR"("pairing_secret":"new")"_s));
    // Three requests: the failed load, the retry and the refresh.
    QCOMPARE(f.backend.requests().size(), 3);
}

void TestQrScreen::closingWhileLoadingLeavesNothingBehind() {
    Fixture f;
    // The fake keeps the request open until answerHeld is called.
    f.backend.setRoute("GET", kSecretPath, FakeResponse::hold());
    // Built directly, because open() would wait for loading to end.
    auto screen = std::make_unique<QrScreen>(*f.context, lanAddresses);
    screen->show();
    // Waits until the request has reached the backend and is held there.
    QTRY_COMPARE(f.backend.heldCount(), 1);
    QPointer<QrScreen> gone = screen.get();
    // Destroys the page while its request is still pending.
    screen.reset();
    QVERIFY(gone.isNull());

    // The late 500 still produces the API error log after the page is gone.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^API error: HTTP 500 "_s));
    QVERIFY(f.backend.answerHeld(FakeResponse::answer(500, "late")));
    // The held request is released and answered.
    QTRY_COMPARE(f.backend.heldCount(), 0);
    // The next visit starts from loading again.
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    // A fresh page loads normally after the destroyed one.
    const auto again = f.open();
    QVERIFY(again && again->state().payload);
}

void TestQrScreen::secretIsNeverShownOrLogged() {
    Fixture f;
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    // Static because a lambda with no captures is needed to convert to the QtMessageHandler
    // function pointer.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &line) { logged.append(line); });
    const auto screen = f.open();
    // The earlier handler is put back right after loading, so only the loading output is captured.
    qInstallMessageHandler(previous);
    // The payload, and so the QR code, does carry the secret; the checks below cover every other
    // route out.
    QVERIFY(screen && screen->state().payload->contains(u"s3cr3t-77"_s));

    for (const QString &line : std::as_const(logged))
        QVERIFY2(!line.contains(u"s3cr3t"_s), qPrintable(line));
    // Checks the label text, accessible name, description and tooltip of every child widget.
    for (const QWidget *widget : screen->findChildren<QWidget *>()) {
        const auto *label = qobject_cast<const QLabel *>(widget);
        for (const QString &text : {label ? label->text() : QString(), widget->accessibleName(),
                                    widget->accessibleDescription(), widget->toolTip()})
            QVERIFY2(!text.contains(u"s3cr3t"_s), qPrintable(widget->objectName()));
    }
    // The secret must not be written to the settings file either.
    QFile stored(f.dir.filePath(u"settings.ini"_s));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(!stored.readAll().contains("s3cr3t"));
}

void TestQrScreen::columnsStackBelowTheBreakpoint() {
    Fixture f;
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    const auto screen = f.open();
    QVERIFY(screen);
    auto *columns = screen->findChild<QWidget *>(u"pairingColumns"_s);
    auto *qr = screen->findChild<QWidget *>(u"qrCard"_s);
    auto *steps = screen->findChild<QWidget *>(u"pairingSteps"_s);
    auto *info = steps->parentWidget();

    screen->resize(1100, 800);
    // At 720 px and wider the columns sit side by side.
    QTRY_COMPARE(columns->width() >= 720, true);
    // geometry().right() is inclusive, hence the - 1; the horizontal gap is 24 px.
    QTRY_COMPARE(info->x() - qr->geometry().right() - 1, 24);
    QCOMPARE(qr->y(), info->y());
    // qr * 6 - info * 5 is zero at a 5:6 width ratio, with a tolerance of 11 px for layout
    // rounding.
    QVERIFY(qAbs(qr->width() * 6 - info->width() * 5) <= 11); // 5 : 6, within rounding

    // Below the breakpoint the cards stack with a 20 px gap, share an x position and take the full
    // width.
    screen->resize(640, 800);
    QTRY_VERIFY(columns->width() < 720);
    QTRY_COMPARE(info->y() - qr->geometry().bottom() - 1, 20);
    QCOMPARE(qr->x(), info->x());
    QCOMPARE(qr->width(), columns->width());
}

void TestQrScreen::controlsAreNamedAndInVisualOrder() {
    Fixture f;
    f.backend.setRoute("GET", kSecretPath, FakeResponse::answer(200, kAnswer));
    const auto screen = f.open();
    QVERIFY(screen);
    QList<QWidget *> focusable;
    // Walks the focus chain from the screen until it wraps back to the screen.
    for (QWidget *w = screen->nextInFocusChain(); w != screen.get(); w = w->nextInFocusChain()) {
        // Keeps only widgets that are visible within the screen and reachable by Tab.
        if (w->isVisibleTo(screen.get()) && (w->focusPolicy() & Qt::TabFocus))
            focusable.append(w);
    }
    QStringList names;
    for (const QWidget *w : std::as_const(focusable))
        names.append(w->accessibleName());
    // In the loaded state there are exactly these three stops in this order; the copy buttons
    // carry names that say what they copy, unlike their shared "Copy" tooltip.
    QCOMPARE(names, (QStringList{u"Refresh"_s, u"Copy Agent ID"_s, u"Copy API URL"_s}));
}

// Needs a full QApplication for the widgets and the clipboard.
QTEST_MAIN(TestQrScreen)
#include "tst_qr_screen.moc"
