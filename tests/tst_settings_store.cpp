/*
 * Tests the INI-backed QSettingsStore directly, each test in a fresh temporary directory. Missing
 * keys read as std::nullopt and textOr falls back to the default it is given. Writes and removals
 * persist for a new store opened on the same path. A write to a path where a directory stands
 * returns false.
 */
#include "services/settings_store.h"

#include <QTemporaryDir>
#include <QTest>

using telvane::QSettingsStore;

class TestSettingsStore : public QObject {
    Q_OBJECT
private slots:
    void missingKeysReadAsAbsent();
    void valuesSurviveAReopen();
    void writeToUnwritableFileReportsFailure();
};

void TestSettingsStore::missingKeysReadAsAbsent() {
    QTemporaryDir dir;
    QSettingsStore store(dir.filePath(QStringLiteral("s.ini")));
    QCOMPARE(store.text(u"agent_id"), std::nullopt);
    QCOMPARE(store.boolean(u"dark_mode"), std::nullopt);
    QCOMPARE(store.textOr(u"ws_port", QStringLiteral("8765")), QStringLiteral("8765"));
}

void TestSettingsStore::valuesSurviveAReopen() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    {
        QSettingsStore store(path);
        QVERIFY(store.setText(u"agent_id", QStringLiteral("a-1")));
        QVERIFY(store.setBoolean(u"dark_mode", false));
        QVERIFY(store.setText(u"agent_name", QStringLiteral("Ann")));
        // The removed key must read as absent after the reopen.
        QVERIFY(store.remove(u"agent_name"));
    }
    QSettingsStore reopened(path);
    QCOMPARE(reopened.text(u"agent_id"), QStringLiteral("a-1"));
    QCOMPARE(reopened.boolean(u"dark_mode"), false);
    QCOMPARE(reopened.text(u"agent_name"), std::nullopt);
}

void TestSettingsStore::writeToUnwritableFileReportsFailure() {
    QTemporaryDir dir;
    // A directory where the file should be cannot be written.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("s.ini")));
    QSettingsStore store(dir.filePath(QStringLiteral("s.ini")));
    QVERIFY(!store.setText(u"ws_port", QStringLiteral("9000")));
}

// No widgets are needed, so this runs without a GUI application.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
