/*
 * Runs the dev backend executable as a child process and drives its HTTP API through a
 * QNetworkAccessManager, checking answers, the request log on standard output and the database
 * file. One backend started in initTestCase serves most tests, so they share state: seeded calls
 * h1 to h5, the demo agent, its gateway and its pairing secret, which later tests rotate or
 * change. Tests that need other options or a restart start their own BackendProcess. Helpers send
 * requests, read ids and secrets, and take snapshots so that rejected requests can be shown to
 * change nothing.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// QCOMPARE cannot take nlohmann values: they convert to almost any type.
#define QCOMPARE_JSON(actual, expected)                                                            \
    do {                                                                                           \
        const Json actualJson = (actual);                                                          \
        const Json expectedJson = (expected);                                                      \
        QVERIFY2(actualJson == expectedJson,                                                       \
                 ("got " + actualJson.dump() + ", expected " + expectedJson.dump()).c_str());      \
    } while (false)

namespace {

// status is 0 when no HTTP status arrived. body is a discarded value when the reply was not JSON,
// because sendTo parses without exceptions.
struct Answer {
    int status = 0;
    Json body;
};

// The real dev backend binary on a port the system picks, with its standard output collected.
class BackendProcess {
public:
    // The output handler is connected before start so that no line is lost. Output builds up in
    // m_output for the life of the object, and baseUrl and the log checks search all of it.
    explicit BackendProcess(const QStringList &arguments) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral(TELVANE_DEV_BACKEND_PATH), arguments);
    }

    // kill ends the child at once. The wait of up to ten seconds lets the process finish before
    // the QProcess member is destroyed.
    ~BackendProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        QSignalSpy finished(&m_process, &QProcess::finished);
        m_process.kill();
        finished.wait(10000);
    }
    // The lambda captures this, so a copy would keep appending output to the original object.
    BackendProcess(const BackendProcess &) = delete;
    BackendProcess &operator=(const BackendProcess &) = delete;

    QProcess &process() { return m_process; }
    const QByteArray &output() const { return m_output; }

    // The base URL from the "listening on" line, once it has been printed.
    QByteArray baseUrl() const {
        // With port 0 the real port is known only from this line. The pattern is static so it is
        // compiled once. It needs the trailing newline so that a line still being written does not
        // match with a cut port.
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)\n"));
        const auto match = listening.match(QString::fromUtf8(m_output));
        return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// No indent, so the request body goes out as one compact line.
QByteArray compact(const Json &json) {
    return QByteArray::fromStdString(json.dump());
}

} // namespace

class TestDevBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void commandLine_data();
    void commandLine();
    void signIn_data();
    void signIn();
    void signInHandsOutRealtimeCredentialsWithoutLoggingThem();
    void agentRecordCarriesItsGateway();
    void pairingSecretStaysUntilRotated();
    void registerNeedsTheCurrentSecret_data();
    void registerNeedsTheCurrentSecret();
    void registeringAgainUpdatesTheSameGateway();
    void heartbeatAndOfflineStoreTheAgentState();
    void gatewayTakesStatusAndDesktopAddress();
    void callKeepsEveryPartialUpdate();
    void callQueries_data();
    void callQueries();
    void resolveMissedMarksOnlyTheAgentsMissedCallsFromThatNumber();
    void rejectedRequestsChangeNothing_data();
    void rejectedRequestsChangeNothing();
    void dataSurvivesARestart();

private:
    // Starts a backend and waits for its address; check QTest::currentTestFailed() after it.
    void start(BackendProcess &backend);
    // send always targets the shared backend; sendTo takes a base URL for backends that a test
    // starts itself.
    Answer send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {});
    Answer sendTo(const QByteArray &base, const QByteArray &method, const QByteArray &path,
                  const QByteArray &body = {});
    QByteArray currentSecret();
    void insertCall(const Json &call);
    QStringList callIds(const QByteArray &path);
    Json snapshot();

    QTemporaryDir m_dir;
    // Held by pointer so that initTestCase can create it only after the temporary directory is
    // checked.
    std::unique_ptr<BackendProcess> m_backend;
    QByteArray m_base;
    QNetworkAccessManager m_network;
};

// Waits up to twenty seconds for either the address line or the process ending. If the process
// ended without printing the line, the failure message shows its standard error.
void TestDevBackend::start(BackendProcess &backend) {
    QTRY_VERIFY_WITH_TIMEOUT(
        !backend.baseUrl().isEmpty() || backend.process().state() == QProcess::NotRunning, 20000);
    QVERIFY2(!backend.baseUrl().isEmpty(), backend.process().readAllStandardError().constData());
}

Answer TestDevBackend::sendTo(const QByteArray &base, const QByteArray &method,
                              const QByteArray &path, const QByteArray &body) {
    // The path is given percent-encoded, so odd ids reach the server byte for byte.
    QNetworkRequest request(QUrl::fromEncoded(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    // The unique_ptr deletes the reply when this function returns. The spy is attached before any
    // event loop runs, so the finished signal cannot be missed; isFinished covers a reply that is
    // already complete.
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // On a timeout the reply is read as it stands, which gives status 0 and a discarded body
    // instead of an exception.
    if (!reply->isFinished())
        finished.wait(10000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Passing nullptr and false makes a parse error return a discarded value instead of throwing,
    // so empty or non-JSON bodies still give an Answer.
    answer.body = Json::parse(reply->readAll().toStdString(), nullptr, false);
    return answer;
}

Answer TestDevBackend::send(const QByteArray &method, const QByteArray &path,
                            const QByteArray &body) {
    return sendTo(m_base, method, path, body);
}

QByteArray TestDevBackend::currentSecret() {
    // Gives an empty byte array when the answer has no pairing_secret key.
    const auto answer = send("GET", "/api/agents/demo-agent/pairing-secret");
    return QByteArray::fromStdString(answer.body.value("pairing_secret", std::string()));
}

void TestDevBackend::insertCall(const Json &call) {
    const auto answer = send("POST", "/api/calls", compact(call));
    QVERIFY2(answer.status == 201, answer.body.dump().c_str());
}

QStringList TestDevBackend::callIds(const QByteArray &path) {
    const auto answer = send("GET", path);
    QStringList ids;
    // value() gives an empty array when data is missing, so an error answer yields no ids instead
    // of throwing here.
    for (const auto &call : answer.body.value("data", Json::array()))
        ids << QString::fromStdString(call.at("id").get<std::string>());
    return ids;
}

// Everything a rejected request could have changed.
Json TestDevBackend::snapshot() {
    // A limit of 1000 covers every call row these tests create. Comparing a snapshot taken before
    // a request with one taken after shows that nothing visible through these four endpoints
    // changed.
    return Json::array({send("GET", "/api/calls?limit=1000").body,
                        send("GET", "/api/agents/demo-agent").body,
                        send("GET", "/api/gateways/demo-gateway").body,
                        send("GET", "/api/agents/demo-agent/pairing-secret").body});
}

void TestDevBackend::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Port 0 asks the system for any free port. The database sits in the temporary directory, so
    // each run starts from a new file.
    m_backend = std::make_unique<BackendProcess>(
        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                    m_dir.filePath(QStringLiteral("backend.db"))});
    start(*m_backend);
    if (QTest::currentTestFailed())
        return;
    m_base = m_backend->baseUrl();

    // Calls for the query tests: three agents' worth, one without a start time.
    const auto call = [](const char *id, const char *agent, const char *number,
                         const char *startedAt) {
        // Only these four keys are sent. started_at is added only when given, so h4 has none.
        Json json{{"id", id}, {"caller_number", number}, {"status", "ended"}, {"agent_id", agent}};
        if (startedAt)
            json["started_at"] = startedAt;
        return json;
    };
    // h1, h3 and h4 share one number under agent-history, with starts at 08:00, 09:00 and none. h2
    // starts at 10:00. h5 uses h1's number under another agent at 11:00. callQueries depends on
    // these values.
    for (const auto &json : {
             call("h1", "agent-history", "+15550010", "2026-03-05T08:00:00.000Z"),
             call("h2", "agent-history", "+15550011", "2026-03-05T10:00:00.000Z"),
             call("h3", "agent-history", "+15550010", "2026-03-05T09:00:00.000Z"),
             call("h4", "agent-history", "+15550010", nullptr),
             call("h5", "agent-other", "+15550010", "2026-03-05T11:00:00.000Z"),
         }) {
        insertCall(json);
    }
}

void TestDevBackend::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("printed");

    // Help exits with 0 and each usage error exits with 2. The expected text is searched in
    // standard output and standard error merged together.
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QByteArray("Usage: telvane-dev-backend");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--colour")} << 2 << QByteArray("unknown option --colour");
    // 70000 is above 65535, the largest TCP port.
    QTest::newRow("port out of range")
        << QStringList{QStringLiteral("--port=70000")} << 2 << QByteArray("--port needs a number");
    // The anon key on its own is refused because it needs the URL option as well.
    QTest::newRow("key without url")
        << QStringList{QStringLiteral("--supabase-anon-key"), QStringLiteral("k")} << 2
        << QByteArray("go together");
}

void TestDevBackend::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, printed);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(TELVANE_DEV_BACKEND_PATH), arguments);
    // Each of these argument sets makes the process exit by itself, so no server is left running.
    QVERIFY(finished.wait(20000));
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY(process.readAll().contains(printed));
}

void TestDevBackend::signIn_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("exact address") << QByteArray(R"({"email":"demo.agent@example.com"})") << 200;
    // The address is trimmed and matched without regard to case, so tabs, spaces and capitals
    // still find the demo agent.
    QTest::newRow("spaces and capitals")
        << QByteArray(R"({"email":"  Demo.Agent@EXAMPLE.com\t"})") << 200;
    QTest::newRow("unknown address") << QByteArray(R"({"email":"nobody@example.com"})") << 404;
    QTest::newRow("blank address") << QByteArray(R"({"email":"   "})") << 400;
    QTest::newRow("address not a text") << QByteArray(R"({"email":5})") << 400;
    QTest::newRow("no address") << QByteArray("{}") << 400;
}

void TestDevBackend::signIn() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const auto answer = send("POST", "/api/agents/signin", body);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE_JSON(answer.body, Json({{"id", "demo-agent"}, {"name", "Demo Agent"}}));
    } else {
        QVERIFY(answer.body["error"].is_string());
        QVERIFY(!answer.body["error"].get<std::string>().empty());
    }
    // The backend logs the method, path and status of each request. The log arrives through
    // readyRead some time after the answer, hence QTRY_VERIFY.
    const QByteArray logLine = "POST /api/agents/signin " + QByteArray::number(status) + '\n';
    QTRY_VERIFY(m_backend->output().contains(logLine));
}

void TestDevBackend::signInHandsOutRealtimeCredentialsWithoutLoggingThem() {
    // A second backend with its own database file, started with the URL and anon-key options so
    // that sign-in includes them.
    BackendProcess realtime(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
         m_dir.filePath(QStringLiteral("realtime.db")), QStringLiteral("--supabase-url"),
         QStringLiteral("https://rt.example.com"), QStringLiteral("--supabase-anon-key"),
         QStringLiteral("anon-key-7f3a")});
    start(realtime);
    if (QTest::currentTestFailed())
        return;

    const auto answer = sendTo(realtime.baseUrl(), "POST", "/api/agents/signin",
                               R"({"email":"demo.agent@example.com"})");
    QCOMPARE(answer.status, 200);
    QCOMPARE_JSON(answer.body["supabase"],
                  Json({{"url", "https://rt.example.com"}, {"anon_key", "anon-key-7f3a"}}));
    QTRY_VERIFY(realtime.output().contains("POST /api/agents/signin 200"));
    // The anon key is handed out in the sign-in answer but must never appear in the request log.
    QVERIFY(!realtime.output().contains("anon-key-7f3a"));
}

void TestDevBackend::agentRecordCarriesItsGateway() {
    const auto agent = send("GET", "/api/agents/demo-agent");
    QCOMPARE(agent.status, 200);
    QCOMPARE_JSON(agent.body["name"], "Demo Agent");
    QCOMPARE_JSON(agent.body["gateway"]["id"], "demo-gateway");
    QVERIFY(agent.body["gateway"]["phone_number"].is_string());

    const auto gateway = send("GET", "/api/gateways/demo-gateway");
    QCOMPARE(gateway.status, 200);
    QCOMPARE_JSON(gateway.body["agent_id"], "demo-agent");
    // The agent record embeds its gateway, and both endpoints must report the same phone number.
    QCOMPARE_JSON(gateway.body["phone_number"], agent.body["gateway"]["phone_number"]);

    QCOMPARE(send("GET", "/api/agents/nobody").status, 404);
    QCOMPARE(send("GET", "/api/gateways/nothing").status, 404);
    QTRY_VERIFY(m_backend->output().contains("GET /api/agents/nobody 404\n"));
}

void TestDevBackend::pairingSecretStaysUntilRotated() {
    const auto first = send("GET", "/api/agents/demo-agent/pairing-secret");
    QCOMPARE(first.status, 200);
    QCOMPARE_JSON(first.body["agent_id"], "demo-agent");
    // The secret is 64 characters long, and each read returns the same value until rotate replaces
    // it.
    QCOMPARE(first.body["pairing_secret"].get<std::string>().size(), 64u);
    QCOMPARE_JSON(send("GET", "/api/agents/demo-agent/pairing-secret").body, first.body);

    const auto rotated = send("POST", "/api/agents/demo-agent/pairing-secret/rotate");
    QCOMPARE(rotated.status, 200);
    QCOMPARE_JSON(rotated.body["agent_id"], "demo-agent");
    QVERIFY(rotated.body["pairing_secret"] != first.body["pairing_secret"]);
    QCOMPARE_JSON(send("GET", "/api/agents/demo-agent/pairing-secret").body, rotated.body);

    QCOMPARE(send("GET", "/api/agents/nobody/pairing-secret").status, 404);
    QCOMPARE(send("POST", "/api/agents/nobody/pairing-secret/rotate").status, 404);
}

// Which secret registerNeedsTheCurrentSecret sends; each data row pairs one of these with the
// status it expects.
enum class SecretGiven { Current, Previous, OneCharacterChanged, Prefix, ForAnotherAgent };

void TestDevBackend::registerNeedsTheCurrentSecret_data() {
    QTest::addColumn<SecretGiven>("given");
    QTest::addColumn<int>("status");

    QTest::newRow("current") << SecretGiven::Current << 200;
    QTest::newRow("previous") << SecretGiven::Previous << 401;
    QTest::newRow("one character changed") << SecretGiven::OneCharacterChanged << 401;
    QTest::newRow("prefix") << SecretGiven::Prefix << 401;
    QTest::newRow("unknown agent") << SecretGiven::ForAnotherAgent << 401;
}

void TestDevBackend::registerNeedsTheCurrentSecret() {
    QFETCH(SecretGiven, given);
    QFETCH(int, status);

    // Rows run one after another against the shared backend, so the secret is read fresh for each
    // row. The Previous row reads it and then rotates, which makes the secret it sends stale.
    QByteArray secret = currentSecret();
    QByteArray agent = "demo-agent";
    switch (given) {
    case SecretGiven::Current:
        break;
    case SecretGiven::Previous:
        QCOMPARE(send("POST", "/api/agents/demo-agent/pairing-secret/rotate").status, 200);
        break;
    case SecretGiven::OneCharacterChanged:
        // Changes the character at index 10 to a different letter, so the length stays the same
        // and exactly one byte differs.
        secret[10] = secret[10] == 'a' ? 'b' : 'a';
        break;
    case SecretGiven::Prefix:
        // Drops the last character, so a prefix of the real secret must not be accepted.
        secret.chop(1);
        break;
    case SecretGiven::ForAnotherAgent:
        // The secret is right for demo-agent but is sent under another agent id, which must also
        // give 401.
        agent = "agent-without-secret";
        break;
    }
    const Json body{{"agent_id", agent.toStdString()},
                    {"pairing_secret", secret.toStdString()},
                    {"phone_number", "+15550030"}};
    const auto answer = send("POST", "/api/gateways/register", compact(body));
    QCOMPARE(answer.status, status);
    if (status == 401)
        QCOMPARE_JSON(answer.body, Json({{"error", "Invalid pairing secret"}}));
    else
        QCOMPARE_JSON(answer.body,
                      Json({{"gateway_id", "demo-gateway"}, {"agent_id", "demo-agent"}}));
    QTRY_VERIFY(m_backend->output().contains("POST /api/gateways/register"));
    // Whether it was accepted or not, the secret sent must not appear anywhere in the request log.
    QVERIFY(!m_backend->output().contains(secret));
}

void TestDevBackend::registeringAgainUpdatesTheSameGateway() {
    // Both registrations use the current secret and map to demo-gateway. The second phone number
    // replaces the first, and registration leaves the gateway online.
    for (const char *phone : {"+15550031", "+15550032"}) {
        const Json body{{"agent_id", "demo-agent"},
                        {"pairing_secret", currentSecret().toStdString()},
                        {"phone_number", phone}};
        const auto answer = send("POST", "/api/gateways/register", compact(body));
        QCOMPARE(answer.status, 200);
        QCOMPARE_JSON(answer.body["gateway_id"], "demo-gateway");
    }
    const auto gateway = send("GET", "/api/gateways/demo-gateway").body;
    QCOMPARE_JSON(gateway["phone_number"], "+15550032");
    QCOMPARE_JSON(gateway["status"], "online");
    // The agent's embedded gateway must equal, field for field, what the gateway endpoint returns.
    QCOMPARE_JSON(send("GET", "/api/agents/demo-agent").body["gateway"], gateway);
}

void TestDevBackend::heartbeatAndOfflineStoreTheAgentState() {
    const auto inCall = send("POST", "/api/agents/demo-agent/heartbeat",
                             R"({"status":"in_call","gateway_id":"demo-gateway",)"
                             R"("in_call_since":"2026-03-05T10:00:00.250Z",)"
                             R"("current_caller_number":"+15550040"})");
    QCOMPARE(inCall.status, 200);
    auto agent = send("GET", "/api/agents/demo-agent").body;
    QCOMPARE_JSON(agent["status"], "in_call");
    QCOMPARE_JSON(agent["gateway_id"], "demo-gateway");
    QCOMPARE_JSON(agent["in_call_since"], "2026-03-05T10:00:00.250Z");
    QCOMPARE_JSON(agent["current_caller_number"], "+15550040");
    QVERIFY(agent["last_seen"].is_string());
    // Kept so the checks below can show that a later heartbeat does not move online_since.
    const Json onlineSince = agent["online_since"];
    QVERIFY(onlineSince.is_string());

    // An online heartbeat without call fields clears in_call_since, current_caller_number and
    // gateway_id, but online_since keeps its earlier value.
    QCOMPARE(send("POST", "/api/agents/demo-agent/heartbeat", R"({"status":"online"})").status,
             200);
    agent = send("GET", "/api/agents/demo-agent").body;
    QCOMPARE_JSON(agent["status"], "online");
    QVERIFY(agent["in_call_since"].is_null());
    QVERIFY(agent["current_caller_number"].is_null());
    QVERIFY(agent["gateway_id"].is_null());
    QCOMPARE_JSON(agent["online_since"], onlineSince);

    // PATCH on the agent can set status and null online_since directly.
    QCOMPARE(send("PATCH", "/api/agents/demo-agent", R"({"status":"offline","online_since":null})")
                 .status,
             200);
    agent = send("GET", "/api/agents/demo-agent").body;
    QCOMPARE_JSON(agent["status"], "offline");
    QVERIFY(agent["online_since"].is_null());

    QCOMPARE(send("POST", "/api/agents/nobody/heartbeat", R"({"status":"online"})").status, 404);
    QCOMPARE(send("PATCH", "/api/agents/nobody", R"({"status":"offline"})").status, 404);
}

void TestDevBackend::gatewayTakesStatusAndDesktopAddress() {
    const QByteArray desktopUrl = "{\"desktop_ws_url\":\"ws://192.0.2.10:8765\"}";
    // Two separate PATCH requests each change only their own field, so the desktop address
    // survives the later status update.
    QCOMPARE(send("PATCH", "/api/gateways/demo-gateway", desktopUrl).status, 200);
    QCOMPARE(send("PATCH", "/api/gateways/demo-gateway", R"({"status":"offline"})").status, 200);
    const auto gateway = send("GET", "/api/gateways/demo-gateway").body;
    QCOMPARE_JSON(gateway["desktop_ws_url"], "ws://192.0.2.10:8765");
    QCOMPARE_JSON(gateway["status"], "offline");
    QCOMPARE(send("PATCH", "/api/gateways/nothing", R"({"status":"offline"})").status, 404);
}

void TestDevBackend::callKeepsEveryPartialUpdate() {
    // The insert as the desktop sends it when a call starts ringing.
    const QByteArray ringing =
        R"({"id":"life-1","caller_number":"+15550050","started_at":"2026-01-06T10:00:00.000Z",)"
        R"("status":"ringing","answered_by":"desktop","agent_id":"agent-life",)"
        R"("gateway_id":"demo-gateway"})";
    QCOMPARE(send("POST", "/api/calls", ringing).status, 201);
    // A second insert with the same id is a conflict and gets 409.
    QCOMPARE(send("POST", "/api/calls", ringing).status, 409);

    // Each update sends only some fields. The final row must hold the latest value of every field
    // and null for fields never set: status goes from answered to ended, the caller number is
    // replaced, and a duration of 0 and empty notes are stored as given.
    for (const QByteArray &update : {
             QByteArray(R"({"status":"answered","answered_by":"Demo Agent"})"),
             QByteArray(R"({"caller_number":"+15550051"})"),
             QByteArray(R"({"status":"ended","ended_at":"2026-01-06T10:01:02.500Z",)"
                        R"("duration_seconds":0})"),
             QByteArray(R"({"disposition":"follow_up_needed","notes":""})"),
         }) {
        const auto answer = send("PATCH", "/api/calls/life-1", update);
        QVERIFY2(answer.status == 200, answer.body.dump().c_str());
    }
    const auto calls = send("GET", "/api/calls?agent_id=agent-life").body["data"];
    QCOMPARE(calls.size(), 1u);
    auto call = calls[0];
    // created_at is set by the server, so only its type is checked before it is dropped from the
    // comparison.
    QVERIFY(call["created_at"].is_string());
    call.erase("created_at");
    QCOMPARE_JSON(call, Json({{"id", "life-1"},
                              {"caller_number", "+15550051"},
                              {"started_at", "2026-01-06T10:00:00.000Z"},
                              {"ended_at", "2026-01-06T10:01:02.500Z"},
                              {"duration_seconds", 0},
                              {"status", "ended"},
                              {"answered_by", "Demo Agent"},
                              {"agent_id", "agent-life"},
                              {"gateway_id", "demo-gateway"},
                              {"rejected_by", nullptr},
                              {"disconnect_reason", nullptr},
                              {"resolved_at", nullptr},
                              {"resolved_by_call_id", nullptr},
                              {"disposition", "follow_up_needed"},
                              {"notes", ""}}));

    // A change to rejected is still accepted after the call has ended, and both rejection fields
    // are stored.
    QCOMPARE(send("PATCH", "/api/calls/life-1",
                  R"({"status":"rejected","rejected_by":"agent","disconnect_reason":"busy"})")
                 .status,
             200);
    call = send("GET", "/api/calls?agent_id=agent-life").body["data"][0];
    QCOMPARE_JSON(call["rejected_by"], "agent");
    QCOMPARE_JSON(call["disconnect_reason"], "busy");
    QCOMPARE(send("PATCH", "/api/calls/no-such-call", R"({"status":"ended"})").status, 404);
}

void TestDevBackend::callQueries_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QStringList>("ids");

    // Splits on spaces and drops empty parts, so ids("") is an empty list.
    const auto ids = [](const char *list) {
        return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    // Ordered by start time, newest first, with calls that have none last: h2 at 10:00, h3 at
    // 09:00, h1 at 08:00, then h4.
    QTest::newRow("newest first, no start last")
        << QByteArray("/api/calls?agent_id=agent-history") << ids("h2 h3 h1 h4");
    QTest::newRow("limit") << QByteArray("/api/calls?limit=2&agent_id=agent-history")
                           << ids("h2 h3");
    // since at 09:00 keeps h3, which starts exactly then, and h2. It drops h1 at 08:00, and h4
    // with no start time falls outside any since.
    QTest::newRow("since is inclusive")
        << QByteArray("/api/calls?since=2026-03-05T09:00:00.000Z&limit=200&agent_id=agent-history")
        << ids("h2 h3");
    // The encoded value is 10:00 at +01:00, which is 09:00 UTC, so the result matches the
    // inclusive case above.
    QTest::newRow("since with an offset")
        << QByteArray("/api/calls?since=2026-03-05T10%3A00%3A00%2B01%3A00&agent_id=agent-history")
        << ids("h2 h3");
    // Six fractional digits must parse. Only h2 at 10:00 is at or after 09:59:59.999999.
    QTest::newRow("since with microseconds")
        << QByteArray("/api/calls?since=2026-03-05T09:59:59.999999Z&agent_id=agent-history")
        << ids("h2");
    // Without agent_id the calls of every agent are returned, so h5 of agent-other at 11:00 comes
    // first. h4 is still left out by since.
    QTest::newRow("every agent") << QByteArray(
                                        "/api/calls?since=2026-03-05T00:00:00.000Z&limit=200")
                                 << ids("h5 h2 h3 h1");
    // An empty agent_id value counts as not given.
    QTest::newRow("empty agent means every agent")
        << QByteArray("/api/calls?since=2026-03-05T00:00:00.000Z&agent_id=") << ids("h5 h2 h3 h1");
    // %2B is the encoded plus sign, since a bare plus in a query string can be read as a space.
    // With no since filter, h4 is listed last.
    QTest::newRow("by caller")
        << QByteArray("/api/calls/by-caller?caller_number=%2B15550010&limit=10&agent_id=agent-"
                      "history")
        << ids("h3 h1 h4");
    // A limit of 2 across agents keeps the two newest calls from that number: h5 at 11:00 and h3
    // at 09:00.
    QTest::newRow("by caller, every agent")
        << QByteArray("/api/calls/by-caller?caller_number=%2B15550010&limit=2") << ids("h5 h3");
    QTest::newRow("by caller, unknown number")
        << QByteArray("/api/calls/by-caller?caller_number=%2B1999") << ids("");
}

void TestDevBackend::callQueries() {
    QFETCH(QByteArray, path);
    QFETCH(QStringList, ids);
    QCOMPARE(callIds(path), ids);
}

void TestDevBackend::resolveMissedMarksOnlyTheAgentsMissedCallsFromThatNumber() {
    const auto call = [](const char *id, const char *agent, const char *number, const char *status,
                         const char *startedAt) {
        return Json{{"id", id},
                    {"caller_number", number},
                    {"status", status},
                    {"agent_id", agent},
                    {"started_at", startedAt}};
    };
    // Only m1 and m2 match the request below. m3 starts one millisecond before since, m4 has
    // another number, m5 belongs to another agent, and m6 is not missed.
    for (const auto &json : {
             call("m1", "agent-resolve", "+15550060", "missed", "2026-01-07T09:00:00.000Z"),
             call("m2", "agent-resolve", "+15550060", "missed", "2026-01-07T10:00:00.000Z"),
             call("m3", "agent-resolve", "+15550060", "missed", "2026-01-07T07:59:59.999Z"),
             call("m4", "agent-resolve", "+15550061", "missed", "2026-01-07T09:00:00.000Z"),
             call("m5", "agent-someone", "+15550060", "missed", "2026-01-07T09:00:00.000Z"),
             call("m6", "agent-resolve", "+15550060", "ended", "2026-01-07T09:30:00.000Z"),
         }) {
        insertCall(json);
    }
    const QByteArray request =
        R"({"caller_number":"+15550060","agent_id":"agent-resolve",)"
        R"("resolved_by_call_id":"callback-1","since":"2026-01-07T08:00:00.000Z"})";
    const auto first = send("POST", "/api/calls/resolve-missed", request);
    QCOMPARE(first.status, 200);
    QCOMPARE_JSON(first.body, Json({{"resolved_count", 2}}));

    // The second request finds nothing left to resolve. It must not overwrite resolved_by_call_id
    // on m1 and m2, and the loop below checks that it still reads callback-1.
    const auto again = send("POST", "/api/calls/resolve-missed",
                            QByteArray(request).replace("callback-1", "callback-2"));
    QCOMPARE_JSON(again.body, Json({{"resolved_count", 0}}));

    // A UTC time with milliseconds, optionally six fractional digits, and a Z suffix.
    static const QRegularExpression utcForm(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?Z$"));
    // Reads every row from the start of that day, including rows from other tests. Every row other
    // than m1 and m2 must stay unresolved.
    const auto calls = send("GET", "/api/calls?since=2026-01-07T00:00:00.000Z&limit=200").body;
    for (const auto &row : calls["data"]) {
        const auto id = row["id"].get<std::string>();
        const bool resolved = id == "m1" || id == "m2";
        QVERIFY2(row["resolved_at"].is_string() == resolved, id.c_str());
        if (resolved) {
            QCOMPARE_JSON(row["resolved_by_call_id"], "callback-1");
            QVERIFY(utcForm.match(QString::fromStdString(row["resolved_at"])).hasMatch());
        } else {
            QVERIFY(row["resolved_by_call_id"].is_null());
        }
    }
}

void TestDevBackend::rejectedRequestsChangeNothing_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    // The data function runs before any of its rows, so this call exists for every PATCH row that
    // targets it.
    insertCall({{"id", "untouched"}, {"caller_number", "+15550070"}, {"status", "ringing"}});

    const QByteArray patchCall = "/api/calls/untouched";
    const auto row = [](const char *name, const char *method, const QByteArray &path,
                        const char *body, int status) {
        QTest::newRow(name) << QByteArray(method) << path << QByteArray(body) << status;
    };
    // Malformed JSON, a non-object body and an update with no fields are each refused with 400.
    row("not JSON", "PATCH", patchCall, "{\"notes\":", 400);
    row("array body", "PATCH", patchCall, "[]", 400);
    row("empty update", "PATCH", patchCall, "{}", 400);
    row("status not a text", "PATCH", patchCall, R"({"status":5})", 400);
    row("status null", "PATCH", patchCall, R"({"status":null})", 400);
    // duration_seconds must be a non-negative integer, so 12.0, -1 and the text "12" are all
    // refused.
    row("fractional duration", "PATCH", patchCall, R"({"duration_seconds":12.0})", 400);
    row("negative duration", "PATCH", patchCall, R"({"duration_seconds":-1})", 400);
    row("duration as text", "PATCH", patchCall, R"({"duration_seconds":"12"})", 400);
    row("end not a date", "PATCH", patchCall, R"({"ended_at":"yesterday"})", 400);
    // A valid field followed by an invalid one must fail as a whole. The snapshot then shows that
    // notes was not written.
    row("good field then bad", "PATCH", patchCall, R"({"notes":"x","status":5})", 400);
    row("unknown field", "PATCH", patchCall, R"({"notes":"x","colour":"red"})", 400);
    row("insert without id", "POST", "/api/calls", R"({"caller_number":"1","status":"ringing"})",
        400);
    // The timestamp has the right shape, but month 13 makes it invalid.
    row("insert with month 13", "POST", "/api/calls",
        R"({"id":"bad-date","caller_number":"1","status":"ringing",)"
        R"("started_at":"2026-13-01T00:00:00Z"})",
        400);
    row("resolve without since", "POST", "/api/calls/resolve-missed",
        R"({"caller_number":"1","agent_id":"demo-agent","resolved_by_call_id":"c"})", 400);
    row("heartbeat with a bad time", "POST", "/api/agents/demo-agent/heartbeat",
        R"({"status":"online","in_call_since":"soon"})", 400);
    row("agent status not a text", "PATCH", "/api/agents/demo-agent", R"({"status":true})", 400);
    row("desktop address not a text", "PATCH", "/api/gateways/demo-gateway",
        R"({"desktop_ws_url":7})", 400);
    row("register without secret", "POST", "/api/gateways/register",
        R"({"agent_id":"demo-agent","phone_number":"+1"})", 400);
    // 0, 1001 and 5x are refused as limits, while snapshot uses 1000 successfully.
    row("limit zero", "GET", "/api/calls?limit=0", "", 400);
    row("limit not a number", "GET", "/api/calls?limit=5x", "", 400);
    row("limit too large", "GET", "/api/calls?limit=1001", "", 400);
    row("since not a date", "GET", "/api/calls?since=today", "", 400);
    row("by caller without number", "GET", "/api/calls/by-caller?limit=10", "", 400);
    row("unknown path", "GET", "/api/nothing", "", 404);
    // Ids that contain quotes or statements are percent-encoded in the path. They must match
    // nothing and give 404, and the snapshot must show no change.
    row("quote in an agent id", "GET", "/api/agents/x'%20OR%20'1'%3D'1", "", 404);
    row("quote in a call id", "PATCH", "/api/calls/x'%20OR%20'1'%3D'1", R"({"notes":"x"})", 404);
    row("statement in a call id", "PATCH", "/api/calls/1%3B%20DROP%20TABLE%20calls%3B--",
        R"({"notes":"x"})", 404);
    row("quote in an e-mail", "POST", "/api/agents/signin", R"({"email":"' OR '1'='1"})", 404);
    row("quote in a gateway id", "PATCH", "/api/gateways/'%20OR%201%3D1--",
        R"({"status":"offline"})", 404);
}

void TestDevBackend::rejectedRequestsChangeNothing() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // The snapshots before and after must be equal, and every rejection must carry an error text.
    const Json before = snapshot();
    const auto answer = send(method, path, body);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.body["error"].is_string());
    QCOMPARE_JSON(snapshot(), before);
}

void TestDevBackend::dataSurvivesARestart() {
    // A separate database file, so the shared backend's rows do not affect the count after the
    // restart.
    const QString db = m_dir.filePath(QStringLiteral("restart.db"));
    const QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--db"), db};
    {
        BackendProcess first(arguments);
        start(first);
        if (QTest::currentTestFailed())
            return;
        const auto inserted = sendTo(first.baseUrl(), "POST", "/api/calls",
                                     R"({"id":"kept","caller_number":"+1","status":"missed"})");
        QCOMPARE(inserted.status, 201);
        QSignalSpy finished(&first.process(), &QProcess::finished);
        // kill ends the process without any orderly shutdown, so the row must already be stored by
        // the time the insert answered 201.
        first.process().kill();
        QVERIFY(finished.wait(20000));
    }
    // Same arguments and database file. Both the one inserted row and the demo agent must be there
    // after the restart.
    BackendProcess second(arguments);
    start(second);
    if (QTest::currentTestFailed())
        return;
    const auto calls = sendTo(second.baseUrl(), "GET", "/api/calls").body["data"];
    QCOMPARE(calls.size(), 1u);
    QCOMPARE_JSON(calls[0]["id"], "kept");
    QCOMPARE(sendTo(second.baseUrl(), "POST", "/api/agents/signin",
                    R"({"email":"demo.agent@example.com"})")
                 .status,
             200);
}

QTEST_GUILESS_MAIN(TestDevBackend)
#include "tst_dev_backend.moc"
