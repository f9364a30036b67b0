#pragma once

#include "fake_backend.h"
#include "fake_clock.h"
#include "fake_phone.h"
#include "fake_realtime_server.h"
#include "free_port.h"
#include "providers/call_provider.h"
#include "recording_notifier.h"
#include "services/realtime/realtime_client_holder.h"
#include "services/settings_store.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtCore/qfloat16.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace telvane::test {

// The call engine serving one signed-in agent, with a fake backend behind it, a fake phone in
// front of it, a clock the test moves and timers that only fire when a test shortens them.
class EngineFixture {
public:
    EngineFixture();
    ~EngineFixture();

    // Creates the engine; change settings or timings first.
    void create();
    // Creates the engine and waits until it has loaded the identity and serves (two heartbeats
    // have been sent by then).
    bool start();
    // Connects the phone and waits until the engine has seen it.
    bool connectPhone();
    // Connects the phone and has it announce gateway "gw-1"; waits until the hello is handled.
    bool connectGateway();

    // Sends an event and waits until the engine has handled it (a ping's pong follows it).
    bool phoneSends(const WsMessage &message);
    bool ring(const QString &callId, const QString &caller);
    bool answer(const QString &callId);

    // Requests of one method and path, in arrival order.
    QList<RecordedRequest> requests(const QByteArray &method, const QByteArray &path) const;
    // Waits until at least `count` such requests have arrived.
    bool waitForRequests(const QByteArray &method, const QByteArray &path, int count = 1);
    static nlohmann::ordered_json body(const RecordedRequest &request);
    // Bodies of agent-1's heartbeats, oldest first.
    QList<nlohmann::ordered_json> heartbeats() const;

    // Points the presence channel at the fake realtime service; call before create().
    bool enablePresence();
    // Every presence payload tracked so far, oldest first.
    QList<nlohmann::ordered_json> presence() const;

    CallStateNotifier &engine() { return *m_engine; }
    const CallState &state() const { return m_engine->state(); }
    int publishedCount() const { return m_published; }

    QTemporaryDir dir;
    QSettingsStore settings;
    FakeBackend backend;
    FakeClock clock;
    Timings timings;
    RecordingNotifier notifier;
    RealtimeClientHolder realtime;
    FakeRealtimeServer realtimeServer;
    FakePhone phone;
    quint16 port = 0;
    static constexpr const char *lanAddress = "192.0.2.10";

private:
    std::unique_ptr<CallStateNotifier> m_engine;
    int m_published = 0;
};

} // namespace telvane::test

namespace QTest {

// Lets QCOMPARE take JSON values and show them as text when they differ.
inline bool qCompare(const nlohmann::ordered_json &actualValue,
                     const nlohmann::ordered_json &expectedValue, const char *actual,
                     const char *expected, const char *file, int line) {
    const auto text = [](const nlohmann::ordered_json &value) {
        return [&value] { return static_cast<const char *>(qstrdup(value.dump().c_str())); };
    };
    return compare_helper(actualValue == expectedValue, "Compared values are not the same",
                          text(actualValue), text(expectedValue), actual, expected, file, line);
}

} // namespace QTest
