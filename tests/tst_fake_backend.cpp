/*
 * Exercises the fake HTTP backend through a real QNetworkAccessManager. Each test sends requests
 * with send, waits with finishes, and then checks what the fake recorded or how it answered. The
 * three tests cover recording the wire and reusing a connection, the order in which scripted
 * answers are chosen, and held or closed responses.
 */
#include "fake_backend.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using telvane::test::FakeBackend;
using telvane::test::FakeResponse;

namespace {

// The URL is built by string concatenation onto baseUrl, so target must start with "/" and carries
// its own query. The caller owns the returned reply, and it is deleted when the pointer goes out
// of scope.
std::unique_ptr<QNetworkReply> send(QNetworkAccessManager &http, const FakeBackend &backend,
                                    const QByteArray &method, const QString &target,
                                    const QByteArray &body = {}) {
    QNetworkRequest request(QUrl(backend.baseUrl() + target));
    return std::unique_ptr<QNetworkReply>(http.sendCustomRequest(request, method, body));
}

// isFinished is checked first because a reply that completed before the spy existed will never
// emit finished again, and the wait would then time out after 5 seconds.
bool finishes(QNetworkReply &reply) {
    return reply.isFinished() || QSignalSpy(&reply, &QNetworkReply::finished).wait(5000);
}

} // namespace

// The fake is what every network test stands on: it must record the wire faithfully, pick the
// scripted answers in the documented order and cope with the client reusing connections.
class TestFakeBackend : public QObject {
    Q_OBJECT
private slots:
    void recordsRequestsAndReusesTheConnection();
    void answersByRouteThenSequenceThenDefault();
    void heldRequestWaitsAndClosedRequestFails();
};

void TestFakeBackend::recordsRequestsAndReusesTheConnection() {
    FakeBackend backend;
    QVERIFY(backend.isListening());
    QNetworkAccessManager http;

    // The path keeps an escaped slash, and the query holds a plus and a key with no value. The
    // checks below prove that path and query are recorded exactly as sent, with no decoding. The
    // body is 7 bytes, which matches the content-length header.
    auto first = send(http, backend, "PATCH", QStringLiteral("/a/b%2Fc?x=1+2&y"), "{\"k\":1}");
    QVERIFY(finishes(*first));
    auto second = send(http, backend, "GET", QStringLiteral("/a"));
    QVERIFY(finishes(*second));

    QCOMPARE(backend.requests().size(), 2);
    const auto &patch = backend.requests().at(0);
    QCOMPARE(patch.method, "PATCH");
    QCOMPARE(patch.path, "/a/b%2Fc");
    QCOMPARE(patch.query, "x=1+2&y");
    QCOMPARE(patch.body, "{\"k\":1}");
    QCOMPARE(patch.header("content-length"), "7");
    const auto &get = backend.requests().at(1);
    QVERIFY(!get.hasQuery);
    QVERIFY(get.body.isEmpty());
    // Equal connection ids show that the manager kept the socket alive and that the fake served a
    // second request on it.
    QCOMPARE(get.connection, patch.connection);
    // With no route and nothing queued, the fake answers with the default body "{}".
    QCOMPARE(second->readAll(), "{}");
}

void TestFakeBackend::answersByRouteThenSequenceThenDefault() {
    FakeBackend backend;
    QNetworkAccessManager http;
    backend.setRoute("GET", "/r", FakeResponse::answer(201, "route"));
    backend.enqueueFor("GET", "/r", FakeResponse::answer(202, "once"));
    backend.enqueue(FakeResponse::answer(500, "seq"));

    // The first "/r" takes the answer queued for that route ("once"), which is then used up. The
    // second "/r" falls back to the route's standing answer. The first "/other" takes the general
    // queue ("seq"), and the last gets the default "{}".
    const QList<std::pair<QString, QByteArray>> expected{
        {QStringLiteral("/r"), "once"},
        {QStringLiteral("/r"), "route"},
        {QStringLiteral("/other"), "seq"},
        {QStringLiteral("/other"), "{}"},
    };
    for (const auto &[target, body] : expected) {
        auto reply = send(http, backend, "GET", target);
        QVERIFY(finishes(*reply));
        QCOMPARE(reply->readAll(), body);
    }
}

void TestFakeBackend::heldRequestWaitsAndClosedRequestFails() {
    FakeBackend backend;
    QNetworkAccessManager http;
    backend.setRoute("GET", "/slow", FakeResponse::hold());
    backend.setRoute("GET", "/drop", FakeResponse::close());

    auto slow = send(http, backend, "GET", QStringLiteral("/slow"));
    // Polls until the fake has parked the request. Calling answerHeld earlier would find nothing
    // held.
    QTRY_COMPARE(backend.heldCount(), 1);
    QVERIFY(!slow->isFinished());
    QVERIFY(backend.answerHeld(FakeResponse::answer(200, "late")));
    QVERIFY(finishes(*slow));
    QCOMPARE(slow->readAll(), "late");

    auto dropped = send(http, backend, "GET", QStringLiteral("/drop"));
    QVERIFY(finishes(*dropped));
    // A close answer drops the connection without a response, and Qt reports this as
    // RemoteHostClosedError.
    QCOMPARE(dropped->error(), QNetworkReply::RemoteHostClosedError);
}

QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_fake_backend.moc"
