/*
 * Drives the settings page through Qt Test against a real INI store in a fresh temporary
 * directory, wrapped so each write and removal is recorded in a shared log. Each test seeds the
 * store, then calls openPage, which waits for the loading view to give way to the content and
 * clears the log, and then works the widgets it finds by object name. The engine sign-out handed
 * to the page is a coroutine held open by a single-shot zero-interval timer, so a test decides
 * when it finishes and whether it throws. The log, store reads and the auth flag then show what
 * the page wrote, in what order, and what it told the rest of the app.
 */
#include "app_context.h"
#include "build_config.h"
#include "screens/settings_screen.h"
#include "services/settings_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoroSignal>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// An INI-backed store that writes every write and removal into a shared log and can be told
// to refuse writes.
class LoggingSettingsStore final : public SettingsStore {
public:
    // The log is held by reference, so the list passed in must outlive the store; init passes the
    // fixture's m_log and hands the store itself to AppContext as a unique_ptr.
    LoggingSettingsStore(const QString &path, QStringList &log)
        : m_store(path)
        , m_log(log) {}

    // When true, setText and setBoolean still log the key but return false without reaching the
    // INI file; remove ignores this flag.
    bool failWrites = false;

    std::optional<QString> text(QStringView key) const override { return m_store.text(key); }
    std::optional<bool> boolean(QStringView key) const override { return m_store.boolean(key); }
    // The key is logged before failWrites is checked, so a refused write still appears as "set
    // key"; the short-circuit keeps a refused value out of the file.
    bool setText(QStringView key, const QString &value) override {
        m_log << u"set "_s + key.toString();
        return !failWrites && m_store.setText(key, value);
    }
    bool setBoolean(QStringView key, bool value) override {
        m_log << u"set "_s + key.toString();
        return !failWrites && m_store.setBoolean(key, value);
    }
    // Removal is always forwarded, so sign-out removals go through even while writes are being
    // refused.
    bool remove(QStringView key) override {
        m_log << u"remove "_s + key.toString();
        return m_store.remove(key);
    }

private:
    // The real INI store at the given path; every read and every accepted write goes to it.
    QSettingsStore m_store;
    QStringList &m_log;
};

// Finishes once `finish` is emitted, so a test can hold the engine's sign-out open.
QCoro::Task<> signOutUntil(QTimer *finish, QStringList *log, bool fail) {
    // Suspends until the timer fires, and the log line is written only after that, so its place in
    // the log marks when the engine step ended relative to the page's removals.
    co_await qCoro(finish, &QTimer::timeout);
    *log << u"engine signed out"_s;
    // The throw comes after the log line, and its text reappears in the debug message
    // engineSignOutFailureKeepsTheIdentity expects from the page.
    if (fail)
        throw std::runtime_error("presence did not answer");
}

} // namespace

// Qt Test calls init before and cleanup after every test slot, and each _data slot supplies the
// rows for the slot of the same name.
class TestSettingsScreen : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithTheStoredValues_data();
    void opensWithTheStoredValues();
    void accountCardShowsTheStoredAgent_data();
    void accountCardShowsTheStoredAgent();
    void portFieldKeepsOnlyDigits();
    void touchingThePortFieldMarksDirty_data();
    void touchingThePortFieldMarksDirty();
    void saveStoresThePortAsTyped_data();
    void saveStoresThePortAsTyped();
    void failedSaveKeepsTheEditDirty();
    void themeRowFollowsTheThemeMode();
    void tabFollowsTheVisualOrder();
    void signOutNeedsAConfirmedDialog_data();
    void signOutNeedsAConfirmedDialog();
    void confirmedSignOutRemovesTheIdentityAfterTheEngine();
    void engineSignOutFailureKeepsTheIdentity();
    void closingThePageDuringSignOutStillRemovesTheIdentity();

private:
    // An empty callable makes openPage install the default sign-out, which counts calls and
    // finishes on the next event loop pass.
    void openPage(std::function<QCoro::Task<>()> engineSignOut = {});
    template <typename T>
    T *child(const QString &name) {
        T *widget = m_page->findChild<T *>(name);
        if (!widget)
            qFatal("no child %s", qPrintable(name));
        return widget;
    }
    QDialog *openSignOutDialog();
    // Active: the pointing hand, a place in the Tab order, and clicks are taken.
    bool saveIsActive() {
        auto *save = child<QAbstractButton>(u"saveButton"_s);
        return save->cursor().shape() == Qt::PointingHandCursor &&
               save->focusPolicy() != Qt::NoFocus;
    }

    // Held by unique_ptr so each test gets a new, empty directory; cleanup drops it only after the
    // context that owns the store.
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_log;
    // Non-owning pointer into the store AppContext owns, kept so tests can seed values and set
    // failWrites; valid from init until cleanup.
    LoggingSettingsStore *m_store = nullptr;
    std::unique_ptr<AppContext> m_context;
    // QPointer turns null when the page is deleted, so cleanup's delete does nothing if a test
    // already deleted the page.
    QPointer<SettingsScreen> m_page;
    int m_engineSignOuts = 0;
    // Starting this timer lets a pending signOutUntil finish; tests that hold sign-out open simply
    // do not start it.
    QTimer m_finishSignOut;
};

void TestSettingsScreen::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_log.clear();
    // The raw pointer is taken before the unique_ptr is moved into the context, while it is still
    // known to point at the logging store.
    auto store = std::make_unique<LoggingSettingsStore>(m_dir->filePath(u"settings.ini"_s), m_log);
    m_store = store.get();
    m_context = std::make_unique<AppContext>(std::move(store), true);
    m_engineSignOuts = 0;
    m_finishSignOut.setSingleShot(true);
    m_finishSignOut.setInterval(0);
}

void TestSettingsScreen::cleanup() {
    // The page is deleted before the context because it was built from a reference to *m_context.
    delete m_page;
    m_context.reset();
    m_dir.reset();
}

void TestSettingsScreen::openPage(std::function<QCoro::Task<>()> engineSignOut) {
    if (!engineSignOut) {
        // The default sign-out starts the timer at once, so the engine step ends on the next event
        // loop pass and never throws.
        engineSignOut = [this] {
            ++m_engineSignOuts;
            m_finishSignOut.start();
            return signOutUntil(&m_finishSignOut, &m_log, false);
        };
    }
    m_page = new SettingsScreen(*m_context, std::move(engineSignOut));
    m_page->resize(760, 900);
    m_page->show();
    m_page->activateWindow();
    // Checked straight after show, before any event processing, so the page must show its loading
    // view first and load its content later.
    QVERIFY(m_page->findChild<QWidget *>(u"settingsLoading"_s)->isVisible());
    QTRY_VERIFY(child<QWidget>(u"settingsContent"_s)->isVisible());
    // An active window is needed for the focus and keyboard events the tests send.
    QTRY_VERIFY(m_page->isActiveWindow());
    // Clearing drops the writes made while the page opened, such as pinning the backend address,
    // so later log checks see only what the test caused.
    m_log.clear();
}

void TestSettingsScreen::opensWithTheStoredValues_data() {
    QTest::addColumn<std::optional<QString>>("storedPort");
    QTest::addColumn<QString>("shownPort");
    // With no port stored the field shows 8765, but a stored empty string is shown as empty rather
    // than replaced by that default.
    QTest::newRow("no port stored") << std::optional<QString>() << u"8765"_s;
    QTest::newRow("stored port") << std::optional<QString>(u"9100"_s) << u"9100"_s;
    QTest::newRow("stored empty") << std::optional<QString>(u""_s) << u""_s;
}

void TestSettingsScreen::opensWithTheStoredValues() {
    QFETCH(std::optional<QString>, storedPort);
    QFETCH(QString, shownPort);
    if (storedPort)
        m_store->setText(u"ws_port", *storedPort);
    // A different address is seeded so the check below proves the page overwrites it on open.
    m_store->setText(u"api_base_url", u"http://somewhere.else"_s);

    openPage();
    QCOMPARE(child<QLineEdit>(u"portField"_s)->text(), shownPort);
    QCOMPARE(child<QLabel>(u"saveStatus"_s)->text(), u"All changes saved."_s);
    auto *save = child<QAbstractButton>(u"saveButton"_s);
    QVERIFY(!saveIsActive());
    QCOMPARE(save->cursor().shape(), Qt::ForbiddenCursor);
    // With nothing to save the button ignores clicks.
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(!child<QWidget>(u"saveBanner"_s)->isVisible());
    // Opening always pins the backend address to the one built in.
    QCOMPARE(m_context->settings().text(u"api_base_url"), QString::fromUtf8(kProductionApiBaseUrl));
    QCOMPARE(child<QWidget>(u"apiBaseUrl"_s)->accessibleDescription(),
             QString::fromUtf8(kProductionApiBaseUrl));
}

void TestSettingsScreen::accountCardShowsTheStoredAgent_data() {
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QString>("nameLine");
    QTest::addColumn<bool>("emailShown");
    const auto none = std::optional<QString>();
    // The avatar is the uppercased first letter of the name, "maria …" giving "M"; with no name
    // stored it is "?" and the line reads "Agent", while a stored empty name gives "?" and an
    // empty line.
    QTest::newRow("name and e-mail")
        << std::optional<QString>(u"maria Lopez"_s)
        << std::optional<QString>(u"maria@example.com"_s) << u"M"_s << u"maria Lopez"_s << true;
    QTest::newRow("nothing stored") << none << none << u"?"_s << u"Agent"_s << false;
    QTest::newRow("empty name") << std::optional<QString>(u""_s) << none << u"?"_s << u""_s
                                << false;
}

void TestSettingsScreen::accountCardShowsTheStoredAgent() {
    QFETCH(std::optional<QString>, name);
    QFETCH(std::optional<QString>, email);
    QFETCH(QString, avatar);
    QFETCH(QString, nameLine);
    QFETCH(bool, emailShown);
    if (name)
        m_store->setText(u"agent_name", *name);
    if (email)
        m_store->setText(u"agent_email", *email);

    openPage();
    QCOMPARE(child<QWidget>(u"accountAvatar"_s)->accessibleName(), avatar);
    QCOMPARE(child<QLabel>(u"accountName"_s)->text(), nameLine);
    // The e-mail label is hidden whenever no e-mail is stored.
    QCOMPARE(child<QLabel>(u"accountEmail"_s)->isVisible(), emailShown);
    if (emailShown)
        QCOMPARE(child<QLabel>(u"accountEmail"_s)->text(), *email);
}

void TestSettingsScreen::portFieldKeepsOnlyDigits() {
    m_store->setText(u"ws_port", u"8765"_s);
    openPage();
    auto *field = child<QLineEdit>(u"portField"_s);
    field->setFocus();

    // With the cursor after "8765", typing "a9-b" keeps only the 9, giving "87659".
    field->setCursorPosition(4);
    QTest::keyClicks(field, u"a9-b"_s);
    QCOMPARE(field->text(), u"87659"_s);

    // A mixed paste inserts its digits where the cursor is.
    field->setCursorPosition(2);
    // Pasting "port: 1 2x" at position 2 inserts just "12": "87" + "12" + "659" gives "8712659",
    // and the cursor ends after the inserted digits at 4.
    QGuiApplication::clipboard()->setText(u"port: 1 2x"_s);
    field->paste();
    QCOMPARE(field->text(), u"8712659"_s);
    QCOMPARE(field->cursorPosition(), 4);

    QGuiApplication::clipboard()->setText(u"no digits"_s);
    // A paste with no digits in it leaves the text as it was.
    field->paste();
    QCOMPARE(field->text(), u"8712659"_s);
}

void TestSettingsScreen::touchingThePortFieldMarksDirty_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("click into it") << u"click"_s;
    QTest::newRow("tab into it") << u"focus"_s;
    QTest::newRow("move the cursor") << u"cursor"_s;
    QTest::newRow("select") << u"select"_s;
}

void TestSettingsScreen::touchingThePortFieldMarksDirty() {
    QFETCH(QString, how);
    openPage();
    auto *field = child<QLineEdit>(u"portField"_s);
    // Each row touches the field without changing its text, so only the interaction itself can
    // mark the form dirty.
    if (how == "click"_L1) {
        // The click lands near the right edge, inside the field.
        QTest::mouseClick(field, Qt::LeftButton, {},
                          QPoint(field->width() - 8, field->height() / 2));
    } else if (how == "focus"_L1) {
        field->setFocus(Qt::TabFocusReason);
    } else if (how == "cursor"_L1) {
        field->setCursorPosition(1);
    } else {
        field->setSelection(0, 2);
    }
    // The text is still the default, so dirtiness came from touching the field alone.
    QCOMPARE(field->text(), u"8765"_s);
    QCOMPARE(child<QLabel>(u"saveStatus"_s)->text(), u"You have unsaved changes."_s);
    QVERIFY(saveIsActive());
}

void TestSettingsScreen::saveStoresThePortAsTyped_data() {
    QTest::addColumn<QString>("typed");
    // The port is stored exactly as typed, with no range check or default: an empty field stays
    // empty and 700000 is kept.
    QTest::newRow("a port") << u"9001"_s;
    QTest::newRow("empty") << u""_s;
    QTest::newRow("above the highest port") << u"700000"_s;
}

void TestSettingsScreen::saveStoresThePortAsTyped() {
    QFETCH(QString, typed);
    openPage();
    auto *field = child<QLineEdit>(u"portField"_s);
    field->clear();
    QTest::keyClicks(field, typed);
    auto *save = child<QAbstractButton>(u"saveButton"_s);
    QTest::mouseClick(save, Qt::LeftButton);

    QCOMPARE(m_context->settings().text(u"ws_port"), typed);
    auto *banner = child<QWidget>(u"saveBanner"_s);
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->accessibleName(), u"Settings saved"_s);
    QCOMPARE(banner->property("failed").toBool(), false);
    // While the banner shows, the status line is hidden.
    QVERIFY(!child<QLabel>(u"saveStatus"_s)->isVisible());
    QVERIFY(!saveIsActive());

    // Editing again activates Save while the last result stays in view.
    QTest::keyClicks(field, u"1"_s);
    QVERIFY(saveIsActive());
    QCOMPARE(banner->accessibleName(), u"Settings saved"_s);
    QVERIFY(banner->isVisible());
}

void TestSettingsScreen::failedSaveKeepsTheEditDirty() {
    m_store->setText(u"ws_port", u"8765"_s);
    openPage();
    auto *field = child<QLineEdit>(u"portField"_s);
    QTest::keyClicks(field, u"0"_s);
    // Writes are refused only after seeding and typing, so just the save fails; the field then
    // holds "87650".
    m_store->failWrites = true;
    auto *save = child<QAbstractButton>(u"saveButton"_s);
    QTest::mouseClick(save, Qt::LeftButton);

    auto *banner = child<QWidget>(u"saveBanner"_s);
    // The banner's name is this prefix followed by the failure text.
    QVERIFY(banner->accessibleName().startsWith(u"Failed to save: "_s));
    QCOMPARE(banner->property("failed").toBool(), true);
    QCOMPARE(field->text(), u"87650"_s);
    QVERIFY(saveIsActive());
    // Save stays active and keeps its label, so the user can try again.
    QCOMPARE(save->accessibleName(), u"Save changes"_s);

    // The next successful save clears the failure.
    m_store->failWrites = false;
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(banner->accessibleName(), u"Settings saved"_s);
    QCOMPARE(m_context->settings().text(u"ws_port"), u"87650"_s);
}

void TestSettingsScreen::themeRowFollowsTheThemeMode() {
    openPage();
    auto *subtitle = child<QLabel>(u"themeSubtitle"_s);
    auto *light = child<QAbstractButton>(u"themeLight"_s);
    auto *dark = child<QAbstractButton>(u"themeDark"_s);
    // The page opens with the dark button checked and the subtitle matching.
    QCOMPARE(subtitle->text(), u"Currently dark"_s);
    QVERIFY(dark->isChecked());

    // Choosing the mode in force changes nothing.
    QTest::mouseClick(dark, Qt::LeftButton);
    // An empty log shows that clicking the mode already in force wrote nothing to the store.
    QVERIFY(m_log.isEmpty());
    QVERIFY(dark->isChecked());

    QTest::mouseClick(light, Qt::LeftButton);
    // Choosing light updates both the shared theme notifier and the stored dark_mode value.
    QCOMPARE(m_context->themeMode().isDark(), false);
    QCOMPARE(m_context->settings().boolean(u"dark_mode"), false);
    QCOMPARE(subtitle->text(), u"Currently light"_s);
    QVERIFY(light->isChecked());
    QVERIFY(!dark->isChecked());

    // A change made elsewhere shows here too.
    m_context->themeMode().setDark(true);
    QCOMPARE(subtitle->text(), u"Currently dark"_s);
    QVERIFY(dark->isChecked());
}

void TestSettingsScreen::tabFollowsTheVisualOrder() {
    openPage();
    auto *light = child<QWidget>(u"themeLight"_s);
    // Starting at the light button, five Tab presses record the focus chain in order.
    light->setFocus(Qt::TabFocusReason);
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        // Every focus stop must have an accessible name; on failure the message names the widget.
        QVERIFY2(!focused->accessibleName().isEmpty(), qPrintable(focused->objectName()));
        order << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Focusing the port field makes Save active, so it is next in line.
    QCOMPARE(order, (QStringList{u"themeLight"_s, u"themeDark"_s, u"portField"_s, u"saveButton"_s,
                                 u"signOutButton"_s}));
}

// Returns null instead of failing so the caller's QVERIFY reports it; the dialog must be a
// visible, modal child of the page, and the click returns while it is up, so it does not block the
// test.
QDialog *TestSettingsScreen::openSignOutDialog() {
    QTest::mouseClick(child<QAbstractButton>(u"signOutButton"_s), Qt::LeftButton);
    auto *dialog = m_page->findChild<QDialog *>(u"signOutDialog"_s);
    if (!dialog)
        return nullptr;
    if (!dialog->isVisible() || !dialog->isModal())
        return nullptr;
    return dialog;
}

void TestSettingsScreen::signOutNeedsAConfirmedDialog_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancelled") << u"cancel"_s;
    QTest::newRow("closed with Escape") << u"escape"_s;
    QTest::newRow("closed by the window") << u"close"_s;
}

void TestSettingsScreen::signOutNeedsAConfirmedDialog() {
    QFETCH(QString, answer);
    m_store->setText(u"agent_id", u"agent-7"_s);
    m_context->auth().set(true);
    openPage();
    QDialog *dialog = openSignOutDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Sign out?"_s);
    // The QPointer shows whether the dialog object is destroyed after each way of declining, not
    // just hidden.
    QPointer<QDialog> watched = dialog;

    if (answer == "cancel"_L1)
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"signOutCancel"_s), Qt::LeftButton);
    else if (answer == "escape"_L1)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
    QTRY_VERIFY(!watched);
    // One more event pass lets anything queued by the close run before checking that nothing
    // happened.
    QCoreApplication::processEvents();

    // Declining never calls the engine, writes or removes nothing, and leaves the identity and the
    // auth flag as they were.
    QCOMPARE(m_engineSignOuts, 0);
    QVERIFY(m_log.isEmpty());
    QCOMPARE(m_context->settings().text(u"agent_id"), u"agent-7"_s);
    QCOMPARE(m_context->auth().value(), true);
}

void TestSettingsScreen::confirmedSignOutRemovesTheIdentityAfterTheEngine() {
    // Three identity keys are seeded along with two others that must survive sign-out.
    for (const auto &[key, value] : {std::pair{u"agent_id"_s, u"agent-7"_s},
                                     {u"agent_name"_s, u"Maria"_s},
                                     {u"agent_email"_s, u"maria@example.com"_s},
                                     {u"supabase_url"_s, u"https://rt"_s},
                                     {u"connected_gateway_id"_s, u"gw-1"_s}})
        m_store->setText(key, value);
    m_context->auth().set(true);
    openPage();
    // The spy is made after openPage, so it counts only changes caused by sign-out.
    QSignalSpy authChanged(&m_context->auth(), &AuthNotifier::changed);

    QDialog *dialog = openSignOutDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"signOutConfirm"_s), Qt::LeftButton);

    // QTRY is needed because the engine step ends only when the timer fires.
    QTRY_COMPARE(m_context->auth().value(), false);
    QCOMPARE(m_engineSignOuts, 1);
    // The engine step ends before any removal, and exactly three keys are removed in this order,
    // with no writes.
    QCOMPARE(m_log, (QStringList{u"engine signed out"_s, u"remove agent_id"_s,
                                 u"remove agent_name"_s, u"remove agent_email"_s}));
    QCOMPARE(authChanged.count(), 1);
    QCOMPARE(m_context->settings().text(u"agent_id"), std::nullopt);
    // ws_port was never stored, so it reads as absent.
    QCOMPARE(m_context->settings().text(u"ws_port"), std::nullopt);
    // Keys outside the identity are kept.
    QCOMPARE(m_context->settings().text(u"supabase_url"), u"https://rt"_s);
    QCOMPARE(m_context->settings().text(u"connected_gateway_id"), u"gw-1"_s);
    // The backend address pinned when the page opened is also kept.
    QCOMPARE(m_context->settings().text(u"api_base_url"), QString::fromUtf8(kProductionApiBaseUrl));
}

void TestSettingsScreen::engineSignOutFailureKeepsTheIdentity() {
    m_store->setText(u"agent_id", u"agent-7"_s);
    m_context->auth().set(true);
    openPage([this] {
        ++m_engineSignOuts;
        m_finishSignOut.start();
        return signOutUntil(&m_finishSignOut, &m_log, true);
    });

    QDialog *dialog = openSignOutDialog();
    QVERIFY(dialog);
    // The page reports the failure at debug level; ignoreMessage both hides it and fails the test
    // if that exact message never arrives.
    QTest::ignoreMessage(QtDebugMsg, "Sign-out failed: presence did not answer");
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"signOutConfirm"_s), Qt::LeftButton);
    // After waiting for the engine step, one more event pass shows that no removal follows the
    // failure.
    QTRY_COMPARE(m_log, QStringList{u"engine signed out"_s});
    QCoreApplication::processEvents();
    QCOMPARE(m_log, QStringList{u"engine signed out"_s});
    QCOMPARE(m_context->settings().text(u"agent_id"), u"agent-7"_s);
    QCOMPARE(m_context->auth().value(), true);
    // The page is still alive after the failed sign-out.
    QVERIFY(m_page);
}

void TestSettingsScreen::closingThePageDuringSignOutStillRemovesTheIdentity() {
    m_store->setText(u"agent_id", u"agent-7"_s);
    m_context->auth().set(true);
    // This sign-out never starts the timer, so it stays pending until the test starts it.
    openPage([this] {
        ++m_engineSignOuts;
        // Held open until the page is gone.
        return signOutUntil(&m_finishSignOut, &m_log, false);
    });
    QDialog *dialog = openSignOutDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"signOutConfirm"_s), Qt::LeftButton);
    // The engine is called as soon as the dialog is confirmed.
    QCOMPARE(m_engineSignOuts, 1);

    // The page is deleted while the engine step is still pending, and only then is the step
    // allowed to finish.
    delete m_page;
    m_finishSignOut.start();
    // The removals still happen after the page is gone.
    QTRY_COMPARE(m_context->settings().text(u"agent_id"), std::nullopt);
    QCOMPARE(m_log, (QStringList{u"engine signed out"_s, u"remove agent_id"_s,
                                 u"remove agent_name"_s, u"remove agent_email"_s}));
    // With the page gone the router is not told.
    QCOMPARE(m_context->auth().value(), true);
}

// QTEST_MAIN sets up a QApplication for these widget tests.
QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
