/*
 * Checks Call's JSON reading and writing, and the PreciseDateTime parser that reading relies on.
 * Call::fromJson takes a reading moment, which becomes createdAt when the object has none, so the
 * fixed readingMoment keeps those results exact. Bad input throws FormatError with a message
 * naming the key and the problem. toJson writes keys in a fixed order, converts offsets to Z, and
 * leaves out absent optional fields and several fields that were read. Date-time rows pair input
 * text with the expected QDateTime, the leftover microseconds, and whether the text read as a UTC
 * instant.
 */
#include "call.h"
#include "format_error.h"

#include <QScopeGuard>
#include <QTest>

using telvane::Call;
using telvane::FormatError;
using telvane::PreciseDateTime;
using Json = nlohmann::ordered_json;

namespace {

// A fixed local reading moment with a non-zero millisecond, passed to every fromJson so a
// defaulted createdAt can be compared exactly.
const QDateTime readingMoment(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::LocalTime);

// The smallest object fromJson accepts: id, caller_number and status. Tests add or replace keys on
// it.
Json minimalObject() {
    return Json{{"id", "c1"}, {"caller_number", "+15550100"}, {"status", "ended"}};
}

// ordered_json keeps insertion order, so comparing dump text also checks key order.
QString jsonText(const Json &json) {
    return QString::fromStdString(json.dump());
}

// Builds a local-time moment. The time parts default to midnight for date-only rows.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

class TestCall : public QObject {
    Q_OBJECT
private slots:
    void readsDateTimeForms_data();
    void readsDateTimeForms();
    void rejectsMalformedDateTimes_data();
    void rejectsMalformedDateTimes();
    void writesDateTimes_data();
    void writesDateTimes();
    void dateAloneOnADayWithoutMidnight();

    void readsEveryField();
    void defaultsWhenOptionalKeysAreMissing();
    void nullReadsAsAbsent();
    void rejectsWrongKinds_data();
    void rejectsWrongKinds();
    void resolvedByCallIdIsCheckedThenDropped_data();
    void resolvedByCallIdIsCheckedThenDropped();

    void writesKeysInOrderAndOmitsAbsentOnes();
    void roundTripDropsReadOnlyFields();
    void constructionDefaults();
    void textForm();
};

void TestCall::readsDateTimeForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<int>("microseconds");
    QTest::addColumn<bool>("utcInstant");

    // Text without a zone reads as local time, and a date alone means local midnight.
    QTest::newRow("date alone") << QStringLiteral("2026-03-04") << local(2026, 3, 4) << 0 << false;
    QTest::newRow("T, no seconds")
        << QStringLiteral("2026-03-04T05:06") << local(2026, 3, 4, 5, 6) << 0 << false;
    QTest::newRow("space separator")
        << QStringLiteral("2026-03-04 05:06:07") << local(2026, 3, 4, 5, 6, 7) << 0 << false;
    // One fraction digit means tenths, so .5 becomes 500 milliseconds.
    QTest::newRow("one fraction digit")
        << QStringLiteral("2026-03-04T05:06:07.5") << local(2026, 3, 4, 5, 6, 7, 500) << 0 << false;
    // Six fraction digits split in two: the QDateTime keeps milliseconds and the rest goes to
    // microseconds, so .123456 gives 123 ms and 456 µs.
    QTest::newRow("microseconds") << QStringLiteral("2026-03-04T05:06:07.123456")
                                  << local(2026, 3, 4, 5, 6, 7, 123) << 456 << false;
    QTest::newRow("Z") << QStringLiteral("2026-03-04T05:06:07Z") << utc(2026, 3, 4, 5, 6, 7) << 0
                       << true;
    QTest::newRow("+00:00") << QStringLiteral("2026-03-04T05:06:07+00:00")
                            << utc(2026, 3, 4, 5, 6, 7) << 0 << true;
    // The offset is subtracted to get UTC: 05:06:07.250 at +05:30 becomes 23:36:07.250 on the
    // previous day.
    QTest::newRow("+hh:mm") << QStringLiteral("2026-03-04T05:06:07.250+05:30")
                            << utc(2026, 3, 3, 23, 36, 7, 250) << 0 << true;
    // Offsets also come without a colon. -0130 adds 1h30 to 23:00, which rolls into the next year,
    // and .000001 gives 0 ms and 1 µs.
    QTest::newRow("-hhmm with microseconds")
        << QStringLiteral("2026-12-31T23:00:00.000001-0130") << utc(2027, 1, 1, 0, 30) << 1 << true;
    // An offset may be hours only; -08 turns 05:06 into 13:06 UTC.
    QTest::newRow("-hh") << QStringLiteral("2026-03-04 05:06-08") << utc(2026, 3, 4, 13, 6) << 0
                         << true;
    QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00Z") << utc(2024, 2, 29, 0, 0)
                              << 0 << true;
}

void TestCall::readsDateTimeForms() {
    QFETCH(QString, text);
    QFETCH(QDateTime, moment);
    QFETCH(int, microseconds);
    QFETCH(bool, utcInstant);

    Json object = minimalObject();
    object["started_at"] = text.toStdString();
    const Call call = Call::fromJson(object, readingMoment);
    QVERIFY(call.startedAt);
    QCOMPARE(call.startedAt->moment, moment);
    QCOMPARE(call.startedAt->microseconds, microseconds);
    QCOMPARE(call.startedAt->isUtc(), utcInstant);
}

void TestCall::rejectsMalformedDateTimes_data() {
    QTest::addColumn<QString>("text");

    // The rejected rows cover single-digit or undashed date parts, impossible calendar dates, a
    // zone or T without a time, single-digit hours, hour 24, minute or second 60, an empty or
    // seven-digit fraction, lower-case z or t, offsets of 24 hours, incomplete or one-digit
    // offsets, and surrounding spaces.
    for (const char *text : {"",
                             "yesterday",
                             "2026-3-4",
                             "20260304",
                             "2026-13-01",
                             "2026-02-29",
                             "2026-03-04Z",
                             "2026-03-04T",
                             "2026-03-04T5:06",
                             "2026-03-04T24:00",
                             "2026-03-04T05:60",
                             "2026-03-04T05:06:60",
                             "2026-03-04T05:06:07.",
                             "2026-03-04T05:06:07.1234567",
                             "2026-03-04T05:06:07z",
                             "2026-03-04T05:06:07+24:00",
                             "2026-03-04T05:06:07+05:",
                             "2026-03-04T05:06:07+5",
                             "2026-03-04T05:06:07Z ",
                             " 2026-03-04",
                             "2026-03-04t05:06"})
        QTest::newRow(text) << QString::fromLatin1(text);
}

void TestCall::rejectsMalformedDateTimes() {
    QFETCH(QString, text);
    // The same text must fail both directly and through fromJson, where it raises FormatError
    // instead of leaving the field empty.
    QVERIFY(!PreciseDateTime::fromIsoText(text));

    Json object = minimalObject();
    object["ended_at"] = text.toStdString();
    QVERIFY_THROWS_EXCEPTION(FormatError, Call::fromJson(object, readingMoment));
}

void TestCall::writesDateTimes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    // Writing pads to milliseconds, adds three more digits only when microseconds are non-zero,
    // converts offsets to Z, and gives local times no suffix. For example, .5+01:00 becomes
    // 04:06:07.500Z.
    QTest::newRow("UTC instant") << QStringLiteral("2026-03-04T05:06:07Z")
                                 << QStringLiteral("2026-03-04T05:06:07.000Z");
    QTest::newRow("offset becomes Z") << QStringLiteral("2026-03-04T05:06:07.5+01:00")
                                      << QStringLiteral("2026-03-04T04:06:07.500Z");
    QTest::newRow("microseconds kept") << QStringLiteral("2026-03-04T05:06:07.123456Z")
                                       << QStringLiteral("2026-03-04T05:06:07.123456Z");
    QTest::newRow("local time has no zone") << QStringLiteral("2026-03-04 05:06:07.000040")
                                            << QStringLiteral("2026-03-04T05:06:07.000040");
    QTest::newRow("date alone") << QStringLiteral("2026-03-04")
                                << QStringLiteral("2026-03-04T00:00:00.000");
}

void TestCall::writesDateTimes() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    const auto parsed = PreciseDateTime::fromIsoText(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->toIsoText(), written);
    // Reading the written text back must give an equal value, so nothing is lost in the written
    // form.
    QCOMPARE(PreciseDateTime::fromIsoText(written), parsed);
}

void TestCall::dateAloneOnADayWithoutMidnight() {
    // Santiago moves its clocks from 00:00 to 01:00 on 6 September 2026.
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/Santiago");
    const auto restoreZone = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
    });

    // Midnight does not exist on that day there, so a date alone resolves to 01:00 local time,
    // which is 04:00 UTC.
    const auto parsed = PreciseDateTime::fromIsoText(u"2026-09-06");
    QVERIFY(parsed);
    QVERIFY(!parsed->isUtc());
    QCOMPARE(parsed->moment.toUTC(), utc(2026, 9, 6, 4, 0));
    QCOMPARE(parsed->toIsoText(), QStringLiteral("2026-09-06T01:00:00.000"));
}

void TestCall::readsEveryField() {
    const Json object = Json::parse(R"({
        "id": "c1", "caller_number": "+15550100",
        "started_at": "2026-03-04T05:00:00Z", "ended_at": "2026-03-04T05:01:30.250Z",
        "duration_seconds": 0, "status": "missed", "answered_by": "Ann",
        "agent_id": "a1", "gateway_id": "g1", "rejected_by": "caller",
        "disconnect_reason": "missed_while_on_call", "resolved_at": "2026-03-05T00:00:00Z",
        "disposition": "no_answer", "notes": "left a message",
        "created_at": "2026-03-04T05:00:01Z", "resolved_by_call_id": "c9", "extra": [1]
    })");
    // Unknown keys such as extra do not cause an error.
    const Call call = Call::fromJson(object, readingMoment);

    QCOMPARE(call.id, QStringLiteral("c1"));
    QCOMPARE(call.callerNumber, QStringLiteral("+15550100"));
    QCOMPARE(call.startedAt->moment, utc(2026, 3, 4, 5, 0));
    QCOMPARE(call.endedAt->moment, utc(2026, 3, 4, 5, 1, 30, 250));
    // A zero duration is kept as 0 and is not treated as absent.
    QCOMPARE(call.durationSeconds, 0);
    QCOMPARE(call.status, QStringLiteral("missed"));
    QCOMPARE(call.answeredBy, QStringLiteral("Ann"));
    QCOMPARE(call.agentId, QStringLiteral("a1"));
    QCOMPARE(call.gatewayId, QStringLiteral("g1"));
    QCOMPARE(call.rejectedBy, QStringLiteral("caller"));
    QCOMPARE(call.disconnectReason, QStringLiteral("missed_while_on_call"));
    QCOMPARE(call.resolvedAt->moment, utc(2026, 3, 5, 0, 0));
    QCOMPARE(call.disposition, QStringLiteral("no_answer"));
    QCOMPARE(call.notes, QStringLiteral("left a message"));
    QCOMPARE(call.createdAt.moment, utc(2026, 3, 4, 5, 0, 1));
}

void TestCall::defaultsWhenOptionalKeysAreMissing() {
    const Call call = Call::fromJson(minimalObject(), readingMoment);
    // answered_by falls back to desktop, and created_at falls back to the reading moment as a
    // local, non-UTC time. The other optional fields stay empty.
    QCOMPARE(call.answeredBy, QStringLiteral("desktop"));
    QCOMPARE(call.createdAt.moment, readingMoment);
    QCOMPARE(call.createdAt.isUtc(), false);
    QCOMPARE(call.startedAt, std::nullopt);
    QCOMPARE(call.durationSeconds, std::nullopt);
    QCOMPARE(call.agentId, std::nullopt);

    // Each reading is dated by its own moment.
    const Call later = Call::fromJson(minimalObject(), readingMoment.addSecs(1));
    QCOMPARE(later.createdAt.moment, readingMoment.addSecs(1));
}

void TestCall::nullReadsAsAbsent() {
    Json object = minimalObject();
    // A JSON null on every optional key reads the same as a missing key, defaults included.
    for (const char *key :
         {"started_at", "ended_at", "duration_seconds", "answered_by", "agent_id", "gateway_id",
          "rejected_by", "disconnect_reason", "resolved_at", "disposition", "notes", "created_at"})
        object[key] = nullptr;
    const Call call = Call::fromJson(object, readingMoment);
    QCOMPARE(call.answeredBy, QStringLiteral("desktop"));
    QCOMPARE(call.createdAt.moment, readingMoment);
    QCOMPARE(call.endedAt, std::nullopt);
    QCOMPARE(call.notes, std::nullopt);
    // On output only answered_by joins the required keys; the defaulted created_at is not written.
    QCOMPARE(jsonText(call.toJson()), jsonText(Json{{"id", "c1"},
                                                    {"caller_number", "+15550100"},
                                                    {"status", "ended"},
                                                    {"answered_by", "desktop"}}));
}

void TestCall::rejectsWrongKinds_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");

    // Rows are named "key = value". The value is JSON text parsed into the object, and error is
    // the exact what() text of the FormatError.
    const auto row = [](const char *key, const char *value, const char *error) {
        QTest::addRow("%s = %s", key, value)
            << QString::fromLatin1(key) << QString::fromLatin1(value) << QString::fromUtf8(error);
    };
    // A null on a required key counts as missing, not as the wrong kind.
    row("id", "null", "Call: \"id\" is missing");
    row("id", "7", "Call: \"id\" must be a text");
    row("caller_number", "null", "Call: \"caller_number\" is missing");
    row("caller_number", "15550100", "Call: \"caller_number\" must be a text");
    row("status", "[]", "Call: \"status\" must be a text");
    row("answered_by", "false", "Call: \"answered_by\" must be a text");
    row("agent_id", "1", "Call: \"agent_id\" must be a text");
    row("gateway_id", "{}", "Call: \"gateway_id\" must be a text");
    row("rejected_by", "true", "Call: \"rejected_by\" must be a text");
    row("disconnect_reason", "0", "Call: \"disconnect_reason\" must be a text");
    row("disposition", "1.5", "Call: \"disposition\" must be a text");
    row("notes", "[\"x\"]", "Call: \"notes\" must be a text");
    // The integer field rejects a float even with a zero fraction, a numeric string, and a value
    // beyond its range.
    row("duration_seconds", "12.0", "Call: \"duration_seconds\" must be an integer");
    row("duration_seconds", "\"12\"", "Call: \"duration_seconds\" must be an integer");
    row("duration_seconds", "18446744073709551615", "Call: \"duration_seconds\" is out of range");
    // Date-time fields reject a number as the wrong kind. Malformed text is quoted in the message:
    // an impossible date, a word, or an out-of-range offset.
    row("started_at", "1767225600", "Call: \"started_at\" must be a text");
    row("ended_at", "\"soon\"", "Call: \"ended_at\" is not a date-time: soon");
    row("resolved_at", "\"2026-02-30\"", "Call: \"resolved_at\" is not a date-time: 2026-02-30");
    row("created_at", "\"2026-03-04T05:06:07+99\"",
        "Call: \"created_at\" is not a date-time: 2026-03-04T05:06:07+99");
}

void TestCall::rejectsWrongKinds() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, error);

    Json object = minimalObject();
    object[key.toStdString()] = Json::parse(value.toStdString());
    // A try/catch is used so the exception message can be compared, which QVERIFY_THROWS_EXCEPTION
    // does not allow.
    try {
        Call::fromJson(object, readingMoment);
        QFAIL("the object was accepted");
    } catch (const FormatError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

// resolved_by_call_id must be text or null to be accepted, and it is left out of toJson output
// either way.
void TestCall::resolvedByCallIdIsCheckedThenDropped_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("text") << QStringLiteral("\"c0\"") << true;
    QTest::newRow("null") << QStringLiteral("null") << true;
    QTest::newRow("number") << QStringLiteral("5") << false;
    QTest::newRow("object") << QStringLiteral("{}") << false;
}

void TestCall::resolvedByCallIdIsCheckedThenDropped() {
    QFETCH(QString, value);
    QFETCH(bool, accepted);

    Json object = minimalObject();
    object["resolved_by_call_id"] = Json::parse(value.toStdString());
    if (!accepted) {
        QVERIFY_THROWS_EXCEPTION(FormatError, Call::fromJson(object, readingMoment));
        return;
    }
    const Call call = Call::fromJson(object, readingMoment);
    QVERIFY(!call.toJson().contains("resolved_by_call_id"));
}

void TestCall::writesKeysInOrderAndOmitsAbsentOnes() {
    // startedAt holds 8 ms and 9 µs, written as .008009Z, and endedAt holds neither, written as
    // .000Z. disposition and notes are set but do not appear in the output.
    const Call full{.id = QStringLiteral("c1"),
                    .callerNumber = QStringLiteral("0917"),
                    .startedAt = PreciseDateTime{utc(2026, 3, 4, 5, 6, 7, 8), 9},
                    .endedAt = PreciseDateTime{utc(2026, 3, 4, 5, 7, 0)},
                    .durationSeconds = 53,
                    .status = telvane::CallStatus::ended,
                    .answeredBy = QStringLiteral("Ann"),
                    .agentId = QStringLiteral("a1"),
                    .gatewayId = QStringLiteral("g1"),
                    .rejectedBy = telvane::CallRejectedBy::agent,
                    .disposition = telvane::CallDisposition::resolved,
                    .notes = QStringLiteral("n")};
    QCOMPARE(jsonText(full.toJson()),
             QStringLiteral(R"({"id":"c1","caller_number":"0917",)"
                            R"("started_at":"2026-03-04T05:06:07.008009Z",)"
                            R"("ended_at":"2026-03-04T05:07:00.000Z","duration_seconds":53,)"
                            R"("status":"ended","answered_by":"Ann","agent_id":"a1",)"
                            R"("gateway_id":"g1","rejected_by":"agent"})"));

    // A zero duration is still written, and answered_by appears with its default.
    const Call bare{.id = QStringLiteral("c2"),
                    .callerNumber = QStringLiteral("1"),
                    .durationSeconds = 0,
                    .status = telvane::CallStatus::missed};
    QCOMPARE(jsonText(bare.toJson()),
             QStringLiteral(R"({"id":"c2","caller_number":"1","duration_seconds":0,)"
                            R"("status":"missed","answered_by":"desktop"})"));
}

void TestCall::roundTripDropsReadOnlyFields() {
    // The backend keys arrive in a jumbled order. The output restores the fixed order, turns
    // 10:30+05:30 into 05:00Z, and drops created_at, notes, disposition, resolved_at and
    // disconnect_reason.
    const Json backend = Json::parse(R"({
        "created_at": "2026-03-04T05:00:01Z", "notes": "n", "disposition": "escalated",
        "resolved_at": "2026-03-05T00:00:00Z", "disconnect_reason": "busy",
        "status": "failed", "caller_number": "2", "id": "c3",
        "started_at": "2026-03-04T10:30:00+05:30", "gateway_id": "g"
    })");
    const Json written = Call::fromJson(backend, readingMoment).toJson();
    QCOMPARE(jsonText(written),
             QStringLiteral(R"({"id":"c3","caller_number":"2",)"
                            R"("started_at":"2026-03-04T05:00:00.000Z","status":"failed",)"
                            R"("answered_by":"desktop","gateway_id":"g"})"));
    // Reading the written object and writing it again gives the same text, so the output is
    // stable.
    QCOMPARE(jsonText(Call::fromJson(written, readingMoment).toJson()), jsonText(written));
}

void TestCall::constructionDefaults() {
    // created_at defaults to the current time at construction, so it is checked between two clock
    // readings.
    const QDateTime before = QDateTime::currentDateTime();
    const Call call{.id = QStringLiteral("c"),
                    .callerNumber = QStringLiteral("1"),
                    .status = telvane::CallStatus::ringing,
                    .agentId = QStringLiteral("a"),
                    .gatewayId = std::nullopt};
    QCOMPARE(call.answeredBy, QStringLiteral("desktop"));
    QVERIFY(call.createdAt.moment >= before);
    QVERIFY(call.createdAt.moment <= QDateTime::currentDateTime());
    QCOMPARE(call.rejectedBy, std::nullopt);
}

void TestCall::textForm() {
    const Call call{.id = QStringLiteral("c1"),
                    .callerNumber = QStringLiteral("+1 555"),
                    .status = QStringLiteral("answered")};
    // The text form shows only the id, caller number and status.
    QCOMPARE(call.toString(), QStringLiteral("Call(id: c1, caller: +1 555, status: answered)"));
}

// No GUI application is needed, since only parsing and formatting are tested.
QTEST_GUILESS_MAIN(TestCall)
#include "tst_call.moc"
