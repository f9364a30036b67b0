// The whole chain on one machine with nothing faked: the real dev backend and the real gateway
// simulator as processes, the desktop's call engine in this process, all over loopback.

#include "app_context.h"
#include "free_port.h"
#include "providers/call_provider.h"
#include "recording_notifier.h"
#include "services/api_service.h"
#include "services/settings_keys.h"
#include "services/settings_store.h"
#include "services/websocket_service.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using telvane::ApiService;
using telvane::AppContext;
using telvane::CallStateNotifier;
namespace keys = telvane::settings_keys;

namespace {

// How long to wait for another process to act: generous, the machine may be busy.
const int patience = 20000;

const QString demoEmail = u"demo.agent@example.com"_s;
const QString demoAgentId = u"demo-agent"_s;
const QString demoAgentName = u"Demo Agent"_s;
const QString demoGatewayId = u"demo-gateway"_s;
const QString phoneNumber = u"+15550100"_s;
const QString firstCaller = u"+15551234567"_s;
const QString missedCaller = u"+15557654321"_s;

// A child process whose standard output is collected as it comes, and killed at the end.
class ToolProcess {
public:
    // Connecting before start() means no output is lost. Each readyRead appends to m_output, so
    // output() holds everything the child has printed since launch. MergedChannels folds standard
    // error into the same stream, so failureReport() shows error messages too.
    ToolProcess(const QString &program, const QStringList &arguments) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
    }
    // Only a child that is still running is killed. Waiting up to 10 s for finished lets it exit
    // before the QProcess is destroyed with it.
    ~ToolProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        QSignalSpy finished(&m_process, &QProcess::finished);
        m_process.kill();
        finished.wait(10000);
    }
    // The readyRead lambda captures this, so the object must stay at one address; copying is
    // deleted for that reason.
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    QProcess &process() { return m_process; }
    QString output() const { return QString::fromUtf8(m_output); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Each call writes one newline-terminated line to the child's standard input. The simulator
    // gets both its pairing payload and its commands ("ring", "end", "quit") this way.
    void send(const QString &line) { m_process.write(line.toUtf8() + '\n'); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The dev backend's database, opened read-only to check what the program wrote.
class Database {
public:
    explicit Database(const QString &path) {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        // With the busy timeout, a read waits up to 5 s while the backend holds a write lock,
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The first row of a query with one text parameter, column name to value; empty when none.
    // NULL reads as an invalid QVariant.
    QVariantHash row(const char *sql, const QString &parameter) const {
        QVariantHash values;
        sqlite3_stmt *statement = nullptr;
        // A statement that fails to prepare yields an empty hash, so every value() on it reads as
        // an invalid QVariant.
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return values;
        const QByteArray bound = parameter.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on how long
        // bound lives.
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        // The statement is stepped once, so only the first matching row is read. That is enough
        // for the lookups by id below.
        if (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const QString name = QString::fromUtf8(sqlite3_column_name(statement, i));
                // Integers become qint64, so columns like duration_seconds compare through
                // toLongLong(). Every other non-NULL type goes through sqlite3_column_text and
                // arrives as a QString; a REAL 6.5, for example, would read as "6.5".
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL:
                    values.insert(name, QVariant());
                    break;
                case SQLITE_INTEGER:
                    values.insert(name, qint64(sqlite3_column_int64(statement, i)));
                    break;
                default:
                    values.insert(name, QString::fromUtf8(reinterpret_cast<const char *>(
                                            sqlite3_column_text(statement, i))));
                }
            }
        }
        // Finalizing runs whether a row was found or not. The early return above happens before
        // any statement exists.
        sqlite3_finalize(statement);
        return values;
    }

    // Keys are the table's column names, so call(id).value("status") reads the status column of
    // that call.
    QVariantHash call(const QString &id) const {
        return row("SELECT * FROM calls WHERE id = ?", id);
    }
    QVariantHash gateway(const QString &id) const {
        return row("SELECT * FROM gateways WHERE id = ?", id);
    }
    QVariantHash agent(const QString &id) const {
        return row("SELECT * FROM agents WHERE id = ?", id);
    }

private:
    sqlite3 *m_db = nullptr;
};

// Runs a task to its end from the test's event loop; `done` turns true when it has finished.
template <typename T>
QCoro::Task<> runTask(QCoro::Task<T> task, std::optional<T> &result, bool &done) {
    // The result is stored before done is set, so once a QTRY loop sees done true the result is
    // ready. Callers drop the returned task and keep result and done on their stack until done
    // turns true, which those references require.
    result = co_await std::move(task);
    done = true;
}

// The variant for tasks that return nothing reports only that they have finished.
QCoro::Task<> runTask(QCoro::Task<> task, bool &done) {
    co_await std::move(task);
    done = true;
}

} // namespace

// A single test function runs the stages in order. These members carry what one stage learns, such
// as URLs, ports and call ids, into the next stage and into the final database checks.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void callsAreLoggedFromFirstRingToTheCallBack();

private:
    void startBackend();
    void signIn();
    void startEngine();
    void pairSimulator();
    void answerAndLogIncomingCall();
    void missCall();
    void callBackTheMissedCall();
    QString failureReport() const;

    // Holds the backend's database file and the settings.ini shared by the sign-in and the engine.
    // init() creates a fresh one, and cleanup() removes it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ToolProcess> m_backend;
    std::unique_ptr<ToolProcess> m_simulator;
    std::unique_ptr<AppContext> m_context;
    // Not owned: the notifier is moved into AppContext, so this pointer is valid only while
    // m_context lives.
    telvane::test::RecordingNotifier *m_toasts = nullptr;
    std::unique_ptr<Database> m_db;
    // Where the backend listens, and the same on "localhost" as a debug build's sign-in stores it.
    QString m_baseUrl;
    QString m_localhostUrl;
    // Picked in signIn() and stored in settings for the engine's WebSocket server. The simulator
    // receives the same port as ws_port in the pairing payload.
    quint16 m_wsPort = 0;

    // Call ids read from the engine's state during the stages, then used to look up rows in the
    // calls table.
    QString m_incomingCallId;
    QString m_missedCallId;
    QString m_callBackId;
};

void TestEndToEnd::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestEndToEnd::cleanup() {
    // On failure, prints everything both children have written so far, which is usually where the
    // cause shows.
    if (QTest::currentTestFailed())
        qInfo().noquote() << failureReport();
    // The simulator first gets its own quit command and up to 10 s to exit; ToolProcess's
    // destructor only kills whatever is still running after that.
    if (m_simulator && m_simulator->running()) {
        QSignalSpy finished(&m_simulator->process(), &QProcess::finished);
        m_simulator->send(u"quit"_s);
        finished.wait(10000);
    }
    // Teardown order: the simulator, then the engine, then the database handle, then the backend.
    // The temporary directory goes last because all of them use files inside it.
    m_simulator.reset();
    m_context.reset();
    m_db.reset();
    m_backend.reset();
    m_dir.reset();
}

QString TestEndToEnd::failureReport() const {
    QString report;
    if (m_backend)
        report += u"\n--- dev backend ---\n"_s + m_backend->output();
    if (m_simulator)
        report += u"\n--- gateway simulator ---\n"_s + m_simulator->output();
    return report;
}

void TestEndToEnd::startBackend() {
    const QString dbPath = m_dir->filePath(u"telvane-dev.db"_s);
    // Port 0 lets the backend choose a free port. It reports the port in its "listening on" line,
    // which is parsed below.
    m_backend = std::make_unique<ToolProcess>(QStringLiteral(TELVANE_DEV_BACKEND_PATH),
                                              QStringList{u"--db"_s, dbPath, u"--port"_s, u"0"_s});
    static const QRegularExpression listening(u"listening on (http://127\\.0\\.0\\.1:\\d+)\n"_s);
    // The wait also ends if the backend exits, so a crash fails quickly instead of after the full
    // patience. The match below then decides the outcome.
    QTRY_VERIFY_WITH_TIMEOUT(
        listening.match(m_backend->output()).hasMatch() || !m_backend->running(), patience);
    const auto match = listening.match(m_backend->output());
    QVERIFY(match.hasMatch());
    m_baseUrl = match.captured(1);
    m_localhostUrl = QString(m_baseUrl).replace(u"127.0.0.1"_s, u"localhost"_s);
    m_db = std::make_unique<Database>(dbPath);
}

// As the sign-in screen does it: ask the backend, then store the identity it answers.
void TestEndToEnd::signIn() {
    ApiService api;
    api.configure(m_localhostUrl);
    std::optional<std::optional<ApiService::Json>> answer;
    bool done = false;
    // The outer optional is set when the task finishes. An empty inner optional means the request
    // failed, and lastError() then explains why in the failure message.
    runTask(api.signIn(demoEmail), answer, done);
    QTRY_VERIFY_WITH_TIMEOUT(done, patience);
    QVERIFY2(answer && *answer, qPrintable(api.lastError().value_or(u"no answer"_s)));
    const ApiService::Json &agent = **answer;
    // value("id", "") yields an empty string when the field is absent, so the comparison fails
    // instead of throwing.
    QCOMPARE(QString::fromStdString(agent.value("id", "")), demoAgentId);

    // This is the same settings.ini that startEngine() hands to AppContext, so signIn() must run
    // first.
    telvane::QSettingsStore settings(m_dir->filePath(u"settings.ini"_s));
    QVERIFY(settings.setText(QString(keys::agentId),
                             QString::fromStdString(agent["id"].get<std::string>())));
    QVERIFY(settings.setText(QString(keys::agentName),
                             QString::fromStdString(agent["name"].get<std::string>())));
    QVERIFY(settings.setText(QString(keys::agentEmail), demoEmail));
    QVERIFY(settings.setText(QString(keys::apiBaseUrl), m_localhostUrl));
    m_wsPort = telvane::test::freePort();
    // A port of 0 is treated as no free port found.
    QVERIFY(m_wsPort != 0);
    QVERIFY(settings.setText(QString(keys::wsPort), QString::number(m_wsPort)));
}

void TestEndToEnd::startEngine() {
    // Toasts are remembered rather than shown: a test run must not pop up on the desktop.
    auto notifier = std::make_unique<telvane::test::RecordingNotifier>();
    m_toasts = notifier.get();
    // The settings store reads the identity, API URL and WebSocket port that signIn() wrote.
    m_context = std::make_unique<AppContext>(
        std::make_unique<telvane::QSettingsStore>(m_dir->filePath(u"settings.ini"_s)), true,
        telvane::Clock::system(), telvane::Timings{}, std::move(notifier));
    const CallStateNotifier &engine = m_context->callStateProvider();
    // agentId is compared directly once the server is running. agentName is polled instead,
    // because it may arrive later.
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().serverRunning, patience);
    QCOMPARE(engine.state().agentId, demoAgentId);
    QTRY_COMPARE_WITH_TIMEOUT(engine.state().agentName, demoAgentName, patience);
}

// As the phone does after scanning the pairing screen's code, with this machine's loopback
// address where the code would carry its LAN address.
void TestEndToEnd::pairSimulator() {
    ApiService api;
    api.configure(m_baseUrl);
    std::optional<std::optional<ApiService::Json>> answer;
    bool done = false;
    runTask(api.fetchPairingSecret(demoAgentId), answer, done);
    QTRY_VERIFY_WITH_TIMEOUT(done, patience);
    QVERIFY2(answer && *answer, qPrintable(api.lastError().value_or(u"no answer"_s)));

    // Combines the backend's agent_id and pairing_secret with the loopback desktop address.
    // ws_port is sent as a string: port 40123, for example, goes as "40123".
    const ApiService::Json payload{{"api_url", m_baseUrl.toStdString()},
                                   {"agent_id", (**answer)["agent_id"]},
                                   {"pairing_secret", (**answer)["pairing_secret"]},
                                   {"desktop_ip", "127.0.0.1"},
                                   {"ws_port", std::to_string(m_wsPort)}};
    // Given "--pair -", the simulator takes its payload from standard input, which the send()
    // below supplies.
    m_simulator = std::make_unique<ToolProcess>(
        QStringLiteral(TELVANE_GATEWAY_SIM_PATH),
        QStringList{u"--pair"_s, u"-"_s, u"--phone"_s, phoneNumber, u"--answer-delay"_s, u"2"_s});
    m_simulator->send(QString::fromStdString(payload.dump()));

    const CallStateNotifier &engine = m_context->callStateProvider();
    // gatewayId is an optional, so the condition requires it to be set before the dereference on
    // the next line.
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().isConnected && engine.state().gatewayId, patience);
    QCOMPARE(*engine.state().gatewayId, demoGatewayId);
    QTRY_COMPARE_WITH_TIMEOUT(engine.state().gatewayPhone, phoneNumber, patience);

    // The engine publishes where a phone on the LAN finds this desktop, found by the server's
    // own rule; a machine without a LAN address publishes nothing.
    telvane::DesktopWebSocketService server;
    // The outer optional means the task finished. An empty inner one means this machine has no LAN
    // address.
    std::optional<std::optional<QString>> lanAddress;
    done = false;
    runTask(server.getLocalAddresses(), lanAddress, done);
    QTRY_VERIFY_WITH_TIMEOUT(done, patience);
    const QVariant expectedUrl =
        *lanAddress ? QVariant(u"ws://"_s + **lanAddress + u':' + QString::number(m_wsPort))
                    : QVariant();
    // Polled because the backend receives this value only after pairing has completed.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->gateway(demoGatewayId).value(u"desktop_ws_url"_s), expectedUrl,
                              patience);
    const QVariantHash gateway = m_db->gateway(demoGatewayId);
    QCOMPARE(gateway.value(u"agent_id"_s), QVariant(demoAgentId));
    QCOMPARE(gateway.value(u"phone_number"_s), QVariant(phoneNumber));
    QCOMPARE(gateway.value(u"status"_s), QVariant(u"online"_s));
}

// Rings, answered from the desktop, held 6 s, ended by the caller, then noted by the agent.
void TestEndToEnd::answerAndLogIncomingCall() {
    CallStateNotifier &engine = m_context->callStateProvider();
    m_simulator->send(u"ring "_s + firstCaller);
    // The ring must produce both the ringing state and a call id before the id is read below.
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().isRinging && engine.state().callId, patience);
    QCOMPARE(engine.state().callerNumber, firstCaller);
    m_incomingCallId = *engine.state().callId;
    // Exactly one toast is expected, and its body is the caller's number.
    QTRY_COMPARE_WITH_TIMEOUT(m_toasts->toasts.size(), 1, patience);
    QCOMPARE(m_toasts->toasts.first().body, firstCaller);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->call(m_incomingCallId).value(u"status"_s),
                              QVariant(u"ringing"_s), patience);

    engine.answerCall();
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().isInCall, patience);
    // After answering, the state is checked in two places: the engine's own state and the
    // backend's row for the call.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->call(m_incomingCallId).value(u"status"_s),
                              QVariant(u"answered"_s), patience);
    // Waiting for 6 s of call duration is what later makes duration_seconds at least 6. The longer
    // timeout allows for those seconds on top of the usual wait.
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().callDuration >= 6s, 2 * patience);

    // The simulator ends the call from the caller's side, unlike callBackTheMissedCall, where the
    // agent hangs up.
    m_simulator->send(u"end"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!engine.state().isInCall, patience);
    QVERIFY(engine.state().lastCallSummary);
    QCOMPARE(engine.state().lastCallSummary->callId, m_incomingCallId);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->call(m_incomingCallId).value(u"status"_s), QVariant(u"ended"_s),
                              patience);

    bool saved = false;
    // The disposition and notes saved here are checked against the database at the end of the
    // test.
    runTask(engine.saveCallNotes(m_incomingCallId, u"follow_up_needed"_s,
                                 u"Wants the invoice resent"_s),
            saved);
    QTRY_VERIFY_WITH_TIMEOUT(saved, patience);
}

// Rings for a moment and the caller gives up before anyone answers.
void TestEndToEnd::missCall() {
    const CallStateNotifier &engine = m_context->callStateProvider();
    m_simulator->send(u"ring "_s + missedCaller);
    // Requiring a different id keeps the first call's id from being taken for the new ring.
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().isRinging && engine.state().callId != m_incomingCallId,
                             patience);
    m_missedCallId = *engine.state().callId;
    QTRY_COMPARE_WITH_TIMEOUT(m_db->call(m_missedCallId).value(u"status"_s), QVariant(u"ringing"_s),
                              patience);

    // Ending before anyone answers is what should mark the row "missed" instead of "ended".
    m_simulator->send(u"end"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->call(m_missedCallId).value(u"status"_s), QVariant(u"missed"_s),
                              patience);
    // A short ring stays on screen a moment before the dashboard is free again.
    QTRY_VERIFY_WITH_TIMEOUT(!engine.state().isRinging, patience);
}

// The agent calls the missed number back; the call lasts over 5 s and the agent hangs up.
void TestEndToEnd::callBackTheMissedCall() {
    CallStateNotifier &engine = m_context->callStateProvider();
    // Dialing from the desktop shows as an outbound call in the ringing state until it is
    // answered.
    engine.dialMissedCallback(missedCaller);
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().isRinging && engine.state().isOutboundCall &&
                                 engine.state().callId,
                             patience);
    m_callBackId = *engine.state().callId;
    QCOMPARE(engine.state().callerNumber, missedCaller);
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().isInCall, patience);
    // The 5 s wait sets the lower bound that the final check applies to the call-back's duration.
    QTRY_VERIFY_WITH_TIMEOUT(engine.state().callDuration >= 5s, 2 * patience);

    // hangupCall() clears isInCall synchronously, so the next line checks it without polling; the
    // backend's row is polled after.
    engine.hangupCall();
    QVERIFY(!engine.state().isInCall);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->call(m_callBackId).value(u"status"_s), QVariant(u"ended"_s),
                              patience);
    // Ending the call-back is expected to mark the earlier missed call as resolved.
    QTRY_VERIFY_WITH_TIMEOUT(m_db->call(m_missedCallId).value(u"resolved_at"_s).isValid(),
                             patience);
}

void TestEndToEnd::callsAreLoggedFromFirstRingToTheCallBack() {
    // A failed QVERIFY inside a helper returns only from that helper, so each stage is followed by
    // a check that stops the test before later stages touch state that was never set.
    startBackend();
    if (QTest::currentTestFailed())
        return;
    signIn();
    if (QTest::currentTestFailed())
        return;
    startEngine();
    if (QTest::currentTestFailed())
        return;
    pairSimulator();
    if (QTest::currentTestFailed())
        return;
    answerAndLogIncomingCall();
    if (QTest::currentTestFailed())
        return;
    missCall();
    if (QTest::currentTestFailed())
        return;
    callBackTheMissedCall();
    if (QTest::currentTestFailed())
        return;

    const QVariantHash incoming = m_db->call(m_incomingCallId);
    QCOMPARE(incoming.value(u"caller_number"_s), QVariant(firstCaller));
    QCOMPARE(incoming.value(u"status"_s), QVariant(u"ended"_s));
    QCOMPARE(incoming.value(u"agent_id"_s), QVariant(demoAgentId));
    QCOMPARE(incoming.value(u"gateway_id"_s), QVariant(demoGatewayId));
    QCOMPARE(incoming.value(u"answered_by"_s), QVariant(demoAgentName));
    const qint64 talk = incoming.value(u"duration_seconds"_s).toLongLong();
    // The lower bound of 6 comes from the 6 s the call was held in answerAndLogIncomingCall().
    QVERIFY2(talk >= 6 && talk <= 60, qPrintable(QString::number(talk)));
    QVERIFY(incoming.value(u"ended_at"_s).isValid());
    QCOMPARE(incoming.value(u"disposition"_s), QVariant(u"follow_up_needed"_s));
    QCOMPARE(incoming.value(u"notes"_s), QVariant(u"Wants the invoice resent"_s));
    // The answered call was never missed, so nothing resolves it.
    QVERIFY(!incoming.value(u"resolved_at"_s).isValid());

    const QVariantHash missed = m_db->call(m_missedCallId);
    QCOMPARE(missed.value(u"caller_number"_s), QVariant(missedCaller));
    QCOMPARE(missed.value(u"status"_s), QVariant(u"missed"_s));
    QCOMPARE(missed.value(u"agent_id"_s), QVariant(demoAgentId));
    // Reads as 0 whether the column holds 0 or NULL, because an invalid QVariant converts to 0.
    QVERIFY(!missed.value(u"duration_seconds"_s).toLongLong());
    // Links the missed call to the call-back that resolved it.
    QCOMPARE(missed.value(u"resolved_by_call_id"_s), QVariant(m_callBackId));

    const QVariantHash callBack = m_db->call(m_callBackId);
    QCOMPARE(callBack.value(u"caller_number"_s), QVariant(missedCaller));
    QCOMPARE(callBack.value(u"status"_s), QVariant(u"ended"_s));
    QCOMPARE(callBack.value(u"answered_by"_s), QVariant(demoAgentName));
    const qint64 callBackTalk = callBack.value(u"duration_seconds"_s).toLongLong();
    QVERIFY2(callBackTalk >= 5 && callBackTalk <= 60, qPrintable(QString::number(callBackTalk)));
    QVERIFY(!callBack.value(u"resolved_at"_s).isValid());

    // The heartbeat after the call-back reports the agent free again, on this gateway.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->agent(demoAgentId).value(u"status"_s), QVariant(u"online"_s),
                              patience);
    // The agent's row should still point at the paired gateway.
    QCOMPARE(m_db->agent(demoAgentId).value(u"gateway_id"_s), QVariant(demoGatewayId));
}

// Runs the test with a non-GUI application object, whose event loop drives the processes, sockets
// and tasks.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
