/*
 * Checks that Contact converts to and from nlohmann ordered JSON as expected. toJson must write
 * id, name and phone in that order. Text with quotes, backslashes, tabs and non-ASCII characters
 * must come back equal after a dump and a parse. fromJson must skip unknown keys, and each
 * malformed input must raise FormatError with the exact message given in its data row.
 */
#include "contact.h"
#include "format_error.h"

#include <QTest>

using telvane::Contact;
using telvane::FormatError;
using Json = nlohmann::ordered_json;

class TestContact : public QObject {
    Q_OBJECT
private slots:
    void writesThreeKeysInOrder();
    void textSurvivesEncoding();
    void ignoresExtraKeys();
    void rejectsIncompleteObjects_data();
    void rejectsIncompleteObjects();
};

void TestContact::writesThreeKeysInOrder() {
    const Contact contact{.id = QStringLiteral("1767225600000"),
                          .name = QStringLiteral("Ann"),
                          .phone = QStringLiteral("+15550100")};
    // dump() without an indent gives compact text, so this comparison also fixes the key order and
    // rules out spaces. An ordered_json keeps insertion order, so the order seen here is the one
    // toJson chose.
    QCOMPARE(QString::fromStdString(contact.toJson().dump()),
             QStringLiteral(R"({"id":"1767225600000","name":"Ann","phone":"+15550100"})"));
}

void TestContact::textSurvivesEncoding() {
    const Contact contact{.id = QStringLiteral("1"),
                          .name = QStringLiteral("Zoë \"Z\" O\\Brien ☎"),
                          .phone = QStringLiteral("+44 (0) 20\t7946")};
    // The value goes through its text form, not only the Json value, so dump must escape the
    // quote, backslash, tab and non-ASCII characters and parse must undo each of them.
    const Json decoded = Json::parse(contact.toJson().dump());
    QCOMPARE(Contact::fromJson(decoded), contact);
}

void TestContact::ignoresExtraKeys() {
    // The keys are shuffled and an extra numeric key is added, so the match shows fromJson reads
    // by key name and drops keys it does not use.
    const Json object = Json::parse(R"({"phone":"2","note":5,"name":"B","id":"9"})");
    QCOMPARE(Contact::fromJson(object), (Contact{.id = QStringLiteral("9"),
                                                 .name = QStringLiteral("B"),
                                                 .phone = QStringLiteral("2")}));
}

void TestContact::rejectsIncompleteObjects_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("no id") << QStringLiteral(R"({"name":"A","phone":"1"})")
                           << QStringLiteral("Contact: \"id\" must be a string");
    QTest::newRow("numeric id") << QStringLiteral(R"({"id":1,"name":"A","phone":"1"})")
                                << QStringLiteral("Contact: \"id\" must be a string");
    QTest::newRow("null name") << QStringLiteral(R"({"id":"1","name":null,"phone":"1"})")
                               << QStringLiteral("Contact: \"name\" must be a string");
    QTest::newRow("numeric phone") << QStringLiteral(R"({"id":"1","name":"A","phone":5550100})")
                                   << QStringLiteral("Contact: \"phone\" must be a string");
    // An array is refused with its own message before any key is looked up.
    QTest::newRow("array") << QStringLiteral(R"(["1","A","1"])")
                           << QStringLiteral("Contact: not a JSON object");
}

void TestContact::rejectsIncompleteObjects() {
    QFETCH(QString, json);
    QFETCH(QString, error);
    try {
        Contact::fromJson(Json::parse(json.toStdString()));
        // Reached only when fromJson returned normally; an exception of any type other than
        // FormatError is not caught here.
        QFAIL("the object was accepted");
    } catch (const FormatError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

QTEST_GUILESS_MAIN(TestContact)
#include "tst_contact.moc"
