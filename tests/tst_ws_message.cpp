/*
 * Pins the JSON wire format of WsMessage. It checks how each type and field kind decodes and the
 * exact FormatError texts for bad frames. It also checks which keys each type writes and in what
 * order, that an encoded frame decodes back, and the results of the named constructors and the
 * text forms. Most cases are QTest data rows, with expected WsMessage values built from designated
 * initialisers.
 */
#include "format_error.h"
#include "ws_message.h"

#include <QTest>

using telvane::FormatError;
using telvane::WsMessage;
using telvane::WsMessageType;

// Needed so WsMessage can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(WsMessage)

namespace {

// Returns the FormatError text, or an empty string if the frame decodes. A row that wrongly
// decodes therefore fails as a mismatch against its expected text.
QString expectFailure(const QString &frame) {
    try {
        WsMessage::fromJson(frame);
    } catch (const FormatError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestWsMessage : public QObject {
    Q_OBJECT
private slots:
    void decodesEveryTypeAndKeyKind_data();
    void decodesEveryTypeAndKeyKind();
    void rejectsMalformedFrames_data();
    void rejectsMalformedFrames();
    void encodesPerTypeKeyOrder_data();
    void encodesPerTypeKeyOrder();
    void encodedFramesDecodeToTheSameFields();
    void namedConstructors();
    void textForms();
};

void TestWsMessage::decodesEveryTypeAndKeyKind_data() {
    QTest::addColumn<QString>("frame");
    QTest::addColumn<WsMessage>("expected");

    QTest::newRow("ringing")
        << QStringLiteral(
               R"({"type":"ringing","caller":"+15550100","call_id":"c1","gateway_id":"g1"})")
        << WsMessage{.type = WsMessageType::ringing,
                     .caller = QStringLiteral("+15550100"),
                     .callId = QStringLiteral("c1"),
                     .gatewayId = QStringLiteral("g1")};
    // The decoder does not demand the keys a type usually carries; absent keys stay nullopt.
    QTest::newRow("ringing without call id still decodes")
        << QStringLiteral(R"({"type":"ringing","caller":"1"})")
        << WsMessage{.type = WsMessageType::ringing, .caller = QStringLiteral("1")};
    QTest::newRow("answered") << QStringLiteral(R"({"type":"answered","call_id":"c1"})")
                              << WsMessage{.type = WsMessageType::answered,
                                           .callId = QStringLiteral("c1")};
    QTest::newRow("call_ended with integer duration")
        << QStringLiteral(R"({"type":"call_ended","call_id":"c1","duration":12})")
        << WsMessage{
               .type = WsMessageType::callEnded, .callId = QStringLiteral("c1"), .duration = 12};
    QTest::newRow("negative and zero integers")
        << QStringLiteral(R"({"type":"call_ended","duration":0,"seq":-3})")
        << WsMessage{.type = WsMessageType::callEnded, .duration = 0, .seq = -3};
    QTest::newRow("command with every command key")
        << QStringLiteral(
               R"({"type":"command","action":"dial","phone_number":"0917","muted":false})")
        << WsMessage{.type = WsMessageType::command,
                     .action = QStringLiteral("dial"),
                     .phoneNumber = QStringLiteral("0917"),
                     .muted = false};
    QTest::newRow("hello") << QStringLiteral(R"({"type":"hello","gateway_id":"g7"})")
                           << WsMessage{.type = WsMessageType::hello,
                                        .gatewayId = QStringLiteral("g7")};
    QTest::newRow("dial_failed")
        << QStringLiteral(R"({"type":"dial_failed","call_id":"c2","reason":"busy:line busy"})")
        << WsMessage{.type = WsMessageType::dialFailed,
                     .callId = QStringLiteral("c2"),
                     .reason = QStringLiteral("busy:line busy")};
    QTest::newRow("missed_while_busy")
        << QStringLiteral(R"({"type":"missed_while_busy","caller":"2","call_id":"c3","seq":9})")
        << WsMessage{.type = WsMessageType::missedWhileBusy,
                     .caller = QStringLiteral("2"),
                     .callId = QStringLiteral("c3"),
                     .seq = 9};
    // Decoding reads every known key whatever the type. Encoding, by contrast, writes only the
    // keys of the message's type.
    QTest::newRow("keys of other types are read too")
        << QStringLiteral(R"({"type":"hello","caller":"5","muted":true,"reason":"r"})")
        << WsMessage{.type = WsMessageType::hello,
                     .caller = QStringLiteral("5"),
                     .muted = true,
                     .reason = QStringLiteral("r")};
    // An explicit JSON null decodes the same as a missing key, for string, integer and boolean
    // fields alike.
    QTest::newRow("null is the same as absent")
        << QStringLiteral(
               R"({"type":"call_ended","call_id":null,"duration":null,"muted":null,"seq":null})")
        << WsMessage{.type = WsMessageType::callEnded};
    QTest::newRow("unknown keys are ignored")
        << QStringLiteral(R"({"battery":87,"type":"answered","call_id":"c1","x":[1,{"y":2}]})")
        << WsMessage{.type = WsMessageType::answered, .callId = QStringLiteral("c1")};
    QTest::newRow("non-ASCII text")
        << QStringLiteral(R"({"type":"ringing","caller":"Zoë \u00e9 ☎","call_id":"c"})")
        << WsMessage{.type = WsMessageType::ringing,
                     .caller = QStringLiteral("Zoë é ☎"),
                     .callId = QStringLiteral("c")};
    // 9223372036854775807 is the largest signed 64-bit value; the rejection rows check that one
    // more is refused.
    QTest::newRow("largest integer")
        << QStringLiteral(R"({"type":"answered","seq":9223372036854775807})")
        << WsMessage{.type = WsMessageType::answered, .seq = 9223372036854775807LL};
}

// Fields are compared one by one, and the type is compared through toString, so a mismatch prints
// a readable name.
void TestWsMessage::decodesEveryTypeAndKeyKind() {
    QFETCH(QString, frame);
    QFETCH(WsMessage, expected);

    const WsMessage message = WsMessage::fromJson(frame);
    QCOMPARE(telvane::toString(message.type), telvane::toString(expected.type));
    QCOMPARE(message.caller, expected.caller);
    QCOMPARE(message.callId, expected.callId);
    QCOMPARE(message.duration, expected.duration);
    QCOMPARE(message.action, expected.action);
    QCOMPARE(message.gatewayId, expected.gatewayId);
    QCOMPARE(message.phoneNumber, expected.phoneNumber);
    QCOMPARE(message.muted, expected.muted);
    QCOMPARE(message.seq, expected.seq);
    QCOMPARE(message.reason, expected.reason);
}

// A string type must match a wire name exactly. Any other string gives "Unknown WsMessage type: "
// with no "Malformed" prefix. A type key that is missing or holds a non-string value gives the
// "Malformed WsMessage: " form.
void TestWsMessage::rejectsMalformedFrames_data() {
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("error");

    const QString malformed = QStringLiteral("Malformed WsMessage: ");
    QTest::newRow("capitalised type") << QStringLiteral(R"({"type":"Ringing"})")
                                      << QStringLiteral("Unknown WsMessage type: Ringing");
    QTest::newRow("hyphenated type") << QStringLiteral(R"({"type":"call-ended"})")
                                     << QStringLiteral("Unknown WsMessage type: call-ended");
    QTest::newRow("program-side name") << QStringLiteral(R"({"type":"callEnded"})")
                                       << QStringLiteral("Unknown WsMessage type: callEnded");
    // An empty string counts as an unknown name, not as a missing type.
    QTest::newRow("empty type") << QStringLiteral(R"({"type":""})")
                                << QStringLiteral("Unknown WsMessage type: ");
    QTest::newRow("no type") << QStringLiteral(R"({"call_id":"c1"})")
                             << malformed + QStringLiteral("\"type\" is missing or not a string");
    QTest::newRow("null type") << QStringLiteral(R"({"type":null})")
                               << malformed + QStringLiteral("\"type\" is missing or not a string");
    QTest::newRow("numeric type") << QStringLiteral(R"({"type":0})")
                                  << malformed +
                                         QStringLiteral("\"type\" is missing or not a string");
    QTest::newRow("array") << QStringLiteral(R"([{"type":"hello"}])")
                           << malformed + QStringLiteral("not a JSON object");
    QTest::newRow("bare string") << QStringLiteral(R"("hello")")
                                 << malformed + QStringLiteral("not a JSON object");
    QTest::newRow("not JSON") << QStringLiteral(R"({"type":"hello")")
                              << malformed + QStringLiteral("not valid JSON");
    // An empty frame fails as invalid JSON, not as a non-object.
    QTest::newRow("empty frame") << QString() << malformed + QStringLiteral("not valid JSON");
    // Integer fields accept only integer literals: 12.0 and 1e1 are refused even though their
    // value is whole.
    QTest::newRow("fractional duration")
        << QStringLiteral(R"({"type":"call_ended","duration":12.0})")
        << malformed + QStringLiteral("\"duration\" must be an integer or null");
    QTest::newRow("exponent duration")
        << QStringLiteral(R"({"type":"call_ended","duration":1e1})")
        << malformed + QStringLiteral("\"duration\" must be an integer or null");
    QTest::newRow("text duration")
        << QStringLiteral(R"({"type":"call_ended","duration":"12"})")
        << malformed + QStringLiteral("\"duration\" must be an integer or null");
    // One past the largest 64-bit value gets its own range message, not the integer-kind message.
    QTest::newRow("seq beyond 64 bits")
        << QStringLiteral(R"({"type":"hello","seq":9223372036854775808})")
        << malformed + QStringLiteral("\"seq\" is out of range");
    QTest::newRow("text muted") << QStringLiteral(R"({"type":"command","muted":"true"})")
                                << malformed +
                                       QStringLiteral("\"muted\" must be true, false or null");
    QTest::newRow("numeric muted")
        << QStringLiteral(R"({"type":"command","muted":1})")
        << malformed + QStringLiteral("\"muted\" must be true, false or null");
    // Value kinds are checked for every known key, even one the frame's type would not use.
    QTest::newRow("numeric caller even on another type")
        << QStringLiteral(R"({"type":"hello","caller":5})")
        << malformed + QStringLiteral("\"caller\" must be a string or null");
    QTest::newRow("object reason")
        << QStringLiteral(R"({"type":"dial_failed","reason":{}})")
        << malformed + QStringLiteral("\"reason\" must be a string or null");
    QTest::newRow("boolean phone number")
        << QStringLiteral(R"({"type":"command","phone_number":true})")
        << malformed + QStringLiteral("\"phone_number\" must be a string or null");
}

void TestWsMessage::rejectsMalformedFrames() {
    QFETCH(QString, frame);
    QFETCH(QString, error);
    QCOMPARE(expectFailure(frame), error);
}

void TestWsMessage::encodesPerTypeKeyOrder_data() {
    QTest::addColumn<WsMessage>("message");
    QTest::addColumn<QString>("json");

    // Every field set, so each row shows which keys a type writes and in what order.
    const auto full = [](WsMessageType type) {
        return WsMessage{.type = type,
                         .caller = QStringLiteral("C"),
                         .callId = QStringLiteral("I"),
                         .duration = 4,
                         .action = QStringLiteral("A"),
                         .gatewayId = QStringLiteral("G"),
                         .phoneNumber = QStringLiteral("P"),
                         .muted = true,
                         .seq = 7,
                         .reason = QStringLiteral("R")};
    };
    // With every field set, each type writes only its own keys in a fixed order, and seq comes
    // last on every type. Ringing, for example, writes caller, call_id and gateway_id but not
    // duration, action, muted or reason.
    QTest::newRow("ringing full")
        << full(WsMessageType::ringing)
        << QStringLiteral(
               R"({"type":"ringing","caller":"C","call_id":"I","gateway_id":"G","seq":7})");
    QTest::newRow("answered full")
        << full(WsMessageType::answered)
        << QStringLiteral(R"({"type":"answered","call_id":"I","seq":7})");
    QTest::newRow("call_ended full")
        << full(WsMessageType::callEnded)
        << QStringLiteral(R"({"type":"call_ended","call_id":"I","duration":4,"seq":7})");
    QTest::newRow("command full")
        << full(WsMessageType::command)
        << QStringLiteral(
               R"({"type":"command","action":"A","phone_number":"P","muted":true,"seq":7})");
    QTest::newRow("hello full") << full(WsMessageType::hello)
                                << QStringLiteral(R"({"type":"hello","gateway_id":"G","seq":7})");
    QTest::newRow("dial_failed full")
        << full(WsMessageType::dialFailed)
        << QStringLiteral(R"({"type":"dial_failed","call_id":"I","reason":"R","seq":7})");
    QTest::newRow("missed_while_busy full")
        << full(WsMessageType::missedWhileBusy)
        << QStringLiteral(
               R"({"type":"missed_while_busy","caller":"C","call_id":"I","gateway_id":"G","seq":7})");

    // With nothing set, each type still writes its leading keys as null and leaves out its later
    // ones. Ringing, for example, writes caller and call_id as null but drops gateway_id and seq.
    QTest::newRow("ringing empty")
        << WsMessage{.type = WsMessageType::ringing}
        << QStringLiteral(R"({"type":"ringing","caller":null,"call_id":null})");
    QTest::newRow("answered empty") << WsMessage{.type = WsMessageType::answered}
                                    << QStringLiteral(R"({"type":"answered","call_id":null})");
    QTest::newRow("call_ended empty") << WsMessage{.type = WsMessageType::callEnded}
                                      << QStringLiteral(R"({"type":"call_ended","call_id":null})");
    QTest::newRow("command empty") << WsMessage{.type = WsMessageType::command}
                                   << QStringLiteral(R"({"type":"command","action":null})");
    QTest::newRow("hello empty") << WsMessage{.type = WsMessageType::hello}
                                 << QStringLiteral(R"({"type":"hello","gateway_id":null})");
    QTest::newRow("dial_failed empty")
        << WsMessage{.type = WsMessageType::dialFailed}
        << QStringLiteral(R"({"type":"dial_failed","call_id":null})");
    QTest::newRow("missed_while_busy empty")
        << WsMessage{.type = WsMessageType::missedWhileBusy}
        << QStringLiteral(R"({"type":"missed_while_busy","caller":null,"call_id":null})");

    // false and 0 are values, not absence, so they are written out.
    QTest::newRow("muted false is written")
        << WsMessage::mute(false)
        << QStringLiteral(R"({"type":"command","action":"mute","muted":false})");
    QTest::newRow("zero duration is written")
        << WsMessage::callEnded(QStringLiteral("c"), 0)
        << QStringLiteral(R"({"type":"call_ended","call_id":"c","duration":0})");
    // Quotes and the newline are escaped, while non-ASCII characters are written as they are.
    QTest::newRow("text is escaped, not ASCII-folded")
        << WsMessage::dial(QStringLiteral("\"Zoë\"\n"))
        << QStringLiteral(R"({"type":"command","action":"dial","phone_number":"\"Zoë\"\n"})");
}

void TestWsMessage::encodesPerTypeKeyOrder() {
    QFETCH(WsMessage, message);
    QFETCH(QString, json);
    QCOMPARE(message.toJson(), json);
}

// Re-encoding the decoded message must give identical text, so none of the keys ringing writes is
// lost on the way through.
void TestWsMessage::encodedFramesDecodeToTheSameFields() {
    const WsMessage sent{.type = WsMessageType::ringing,
                         .caller = QStringLiteral("+1 555"),
                         .callId = QStringLiteral("c-9"),
                         .gatewayId = QStringLiteral("g"),
                         .seq = 3};
    const WsMessage received = WsMessage::fromJson(sent.toJson());
    QCOMPARE(received.toJson(), sent.toJson());
    QCOMPARE(received.seq, 3);
}

// Each named constructor sets only its own fields; everything else stays nullopt.
void TestWsMessage::namedConstructors() {
    const WsMessage answer = WsMessage::command(QStringLiteral("answer"));
    QCOMPARE(telvane::toString(answer.type), QStringLiteral("WsMessageType.command"));
    QCOMPARE(answer.action, QStringLiteral("answer"));
    QCOMPARE(answer.muted, std::nullopt);
    QCOMPARE(answer.phoneNumber, std::nullopt);

    QCOMPARE(WsMessage::mute(true).toJson(),
             QStringLiteral(R"({"type":"command","action":"mute","muted":true})"));
    QCOMPARE(WsMessage::dial(QStringLiteral("0917")).toJson(),
             QStringLiteral(R"({"type":"command","action":"dial","phone_number":"0917"})"));

    const WsMessage ended = WsMessage::callEnded(QStringLiteral("c1"), 42);
    QCOMPARE(telvane::toString(ended.type), QStringLiteral("WsMessageType.callEnded"));
    QCOMPARE(ended.callId, QStringLiteral("c1"));
    QCOMPARE(ended.duration, 42);
    QCOMPARE(ended.caller, std::nullopt);
}

// toString wraps toJson in "WsMessage(...)". Type names use the program-side camelCase spelling
// with a "WsMessageType." prefix, unlike the snake_case wire names.
void TestWsMessage::textForms() {
    QCOMPARE(WsMessage::command(QStringLiteral("answer")).toString(),
             QStringLiteral(R"(WsMessage({"type":"command","action":"answer"}))"));
    QCOMPARE(telvane::toString(WsMessageType::callEnded),
             QStringLiteral("WsMessageType.callEnded"));
    QCOMPARE(telvane::toString(WsMessageType::missedWhileBusy),
             QStringLiteral("WsMessageType.missedWhileBusy"));
    QCOMPARE(telvane::toString(WsMessageType::ringing), QStringLiteral("WsMessageType.ringing"));
}

QTEST_GUILESS_MAIN(TestWsMessage)
#include "tst_ws_message.moc"
