/*
 * Widget tests for the agent's main window and its sidebar, run with Qt Test. The first group
 * builds a standalone Sidebar, feeds it CallState values made by the helpers below, and reads the
 * accessible names, descriptions and tooltips that a screen reader would see. The next group sends
 * synthetic mouse and key events through an InputActivityFilter and counts its callbacks. The last
 * group uses ShellFixture to run the real call engine against a fake backend, a fake phone on a
 * free port and a fake clock. In that group each test calls open() first and returns when it has
 * failed, because open() only leaves itself on a failed wait.
 */
#include "app_context.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "fake_phone.h"
#include "free_port.h"
#include "input_activity_filter.h"
#include "main_shell.h"
#include "providers/call_provider.h"
#include "providers/call_state.h"
#include "recording_notifier.h"
#include "screens/qr_screen.h"
#include "services/settings_store.h"
#include "sidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace telvane::test;

// Registering EndCallAction lets it serve as a QTest data column and be read back from QSignalSpy
// arguments with value<EndCallAction>().
Q_DECLARE_METATYPE(telvane::EndCallAction)

class TestMainShell : public QObject {
    Q_OBJECT
private slots:
    // These slots need only a Sidebar or a plain window. No engine, backend or phone is involved.
    void endCallButtonFollowsTheCall_data();
    void endCallButtonFollowsTheCall();
    void endCallButtonHidesWithoutACall();
    void statusTexts_data();
    void statusTexts();
    void onlyHomeCarriesTheRingBadge();
    void collapsedSidebarShowsIconsWithTooltips();
    void tabGoesDownTheSidebarThenToThePage();

    // These slots check the input filter on its own, with no shell around it.
    void agentInputIsReported_data();
    void agentInputIsReported();
    void removedFilterReportsNothing();

    // From here on each slot builds a full ShellFixture and drives the call engine through the
    // fake phone.
    void sidebarFormFollowsTheWindowWidth_data();
    void sidebarFormFollowsTheWindowWidth();
    void onlyTheSelectedPageExists();
    void newRingJumpsToHomeOnce();
    void endCallButtonCommandsThePhone_data();
    void endCallButtonCommandsThePhone();
    void statusFollowsTheEngine();
    void agentInputKeepsTheAgentPresent_data();
    void agentInputKeepsTheAgentPresent();
    void signOutFromSettingsStopsTheEngineFirst();

private:
    // Aborts the whole run with qFatal when the named descendant is missing, so callers can
    // dereference the result without checking. ShellFixture::child instead returns null, which
    // lets tests wait for a page to disappear.
    template <typename T>
    static T *child(QWidget &parent, const QString &name) {
        T *widget = parent.findChild<T *>(name);
        if (!widget)
            qFatal("no child %s", qPrintable(name));
        return widget;
    }
};

namespace {

// Builds a ringing state for call c1 with the phone connected and the server running. The outbound
// flag chooses between an incoming ring and an outgoing call that is still dialing. Any field not
// listed keeps its CallState default.
CallState ringing(bool outbound) {
    return CallState{}.copyWith({.isConnected = true,
                                 .isRinging = true,
                                 .callerNumber = u"+15550100"_s,
                                 .callId = u"c1"_s,
                                 .serverRunning = true,
                                 .isOutboundCall = outbound});
}

// Builds a connected in-call state for call c1 with the given elapsed duration. The call is
// inbound unless outbound is true.
CallState inCall(std::chrono::seconds duration, bool outbound = false) {
    return CallState{}.copyWith({.isConnected = true,
                                 .isInCall = true,
                                 .callerNumber = u"+15550100"_s,
                                 .callId = u"c1"_s,
                                 .callDuration = duration,
                                 .serverRunning = true,
                                 .isOutboundCall = outbound});
}

// A signed-in agent's main shell over the real call engine, with a fake backend behind the
// engine and a fake phone in front of it.
class ShellFixture {
public:
    // Members are set up in declaration order, so dir, backend, port, clock and timings already
    // exist when this body runs. They are destroyed in reverse order, so the shell goes before the
    // context it was built from. The settings file sits in the temporary directory and is removed
    // with it.
    ShellFixture() {
        auto store = std::make_unique<QSettingsStore>(dir.filePath(u"settings.ini"_s));
        // Storing an agent id, the backend URL and the listening port lets the context start as
        // agent-1, talking to the fake backend and serving on the free port.
        store->setText(u"agent_id", u"agent-1"_s);
        store->setText(u"api_base_url", backend.baseUrl());
        store->setText(u"ws_port", QString::number(port));
        // Of the periodic timers only the idle check runs, often, on a clock the test moves.
        timings.heartbeatInterval = 1h;
        // The idle check fires every 10 ms of real time but compares times on the fake clock. A
        // test therefore decides when idleness happens by advancing the clock, without waiting
        // thirty real minutes.
        timings.idleCheckInterval = 10ms;
        timings.callDurationTick = 1h;
        timings.summaryLifetime = 1h;
        timings.summaryExtension = 1h;
        // The store is moved into the context, which owns it from here on.
        context = std::make_unique<AppContext>(std::move(store), true, clock, timings,
                                               std::make_unique<RecordingNotifier>());
    }

    // Opens the shell at the given window width and connects the phone.
    void open(int width = 1040) {
        // The shell is given the context by reference, so the context must outlive it. Member
        // order guarantees this.
        shell = std::make_unique<MainShell>(*context);
        shell->resize(width, 700);
        shell->show();
        // The phone connects only after the engine reports its server running, so there is a
        // listener on the port to reach. If a wait here fails, QTRY returns from open() only,
        // which is why callers check QTest::currentTestFailed().
        QTRY_VERIFY(engine().state().serverRunning);
        phone.open(port);
        QTRY_VERIFY(phone.isConnected());
        // The link is ready only when both sides report it: the phone sees its socket connected
        // and the engine's state shows isConnected.
        QTRY_VERIFY(engine().state().isConnected);
    }

    CallStateNotifier &engine() { return context->callStateProvider(); }

    // Sends a ring with a fixed caller number. Re-using a callId publishes the same call again,
    // while a new callId starts a new ring.
    void ring(const QString &callId) {
        phone.send(
            WsMessage{.type = WsMessageType::ringing, .caller = u"+15550100"_s, .callId = callId});
    }

    // The actions of the commands the phone has received, oldest first.
    QStringList commands() const {
        // Each received frame is parsed, and only command messages that carry an action are kept.
        // Ringing answers and other traffic are skipped, so a test can compare against an exact
        // list.
        QStringList actions;
        for (const QString &frame : phone.received()) {
            const WsMessage message = WsMessage::fromJson(frame);
            if (message.type == WsMessageType::command && message.action)
                actions << *message.action;
        }
        return actions;
    }

    // Returns null when nothing matches, so a test can wait with QTRY until a destroyed page is
    // gone.
    template <typename T = QWidget>
    T *child(const QString &name) {
        return shell->findChild<T *>(name);
    }

    QTemporaryDir dir;
    FakeBackend backend;
    // The port is chosen before the constructor body stores it, and the phone later opens the same
    // port.
    quint16 port = freePort();
    FakeClock clock;
    Timings timings;
    std::unique_ptr<AppContext> context;
    FakePhone phone;
    std::unique_ptr<MainShell> shell;
};

} // namespace

// The label is the button's accessible name, the detail its accessible description, and the action
// the argument of endCallClicked. Durations show minutes and seconds only: 65 s gives 01:05, and
// 3600 + 300 + 3 = 3903 s gives 05:03, with the hour dropped.
void TestMainShell::endCallButtonFollowsTheCall_data() {
    QTest::addColumn<CallState>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<EndCallAction>("action");
    QTest::newRow("inbound ringing")
        << ringing(false) << u"Decline"_s << u"Incoming call"_s << EndCallAction::Reject;
    QTest::newRow("outbound ringing")
        << ringing(true) << u"Decline"_s << u"Calling..."_s << EndCallAction::CancelOutbound;
    QTest::newRow("in call") << inCall(std::chrono::seconds(65)) << u"End Call"_s << u"01:05"_s
                             << EndCallAction::Hangup;
    QTest::newRow("outbound in call") << inCall(std::chrono::seconds(9), true) << u"End Call"_s
                                      << u"00:09"_s << EndCallAction::Hangup;
    QTest::newRow("hours are not shown") << inCall(std::chrono::seconds(3600 + 5 * 60 + 3))
                                         << u"End Call"_s << u"05:03"_s << EndCallAction::Hangup;
}

// The sidebar is sized to its expanded width, and in that form the button carries no tooltip. The
// text is already visible there.
void TestMainShell::endCallButtonFollowsTheCall() {
    QFETCH(CallState, state);
    QFETCH(QString, label);
    QFETCH(QString, detail);
    QFETCH(EndCallAction, action);

    Sidebar sidebar;
    sidebar.resize(Sidebar::kExpandedWidth, 640);
    sidebar.show();
    sidebar.setState(state);
    auto *button = child<QAbstractButton>(sidebar, u"endCallButton"_s);
    QVERIFY(button->isVisible());
    QCOMPARE(button->accessibleName(), label);
    QCOMPARE(button->accessibleDescription(), detail);
    QCOMPARE(button->toolTip(), QString());

    // The spy records the signal's single argument, the EndCallAction chosen from the current
    // state when the button was clicked.
    QSignalSpy clicked(&sidebar, &Sidebar::endCallClicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<EndCallAction>(), action);
}

// The button is hidden in the default state and appears for a ring. It hides again when the state
// still has the server running but no ring or call.
void TestMainShell::endCallButtonHidesWithoutACall() {
    Sidebar sidebar;
    sidebar.show();
    auto *button = child<QAbstractButton>(sidebar, u"endCallButton"_s);
    QVERIFY(!button->isVisible());
    sidebar.setState(ringing(false));
    QVERIFY(button->isVisible());
    sidebar.setState(CallState{}.copyWith({.serverRunning = true}));
    QVERIFY(!button->isVisible());
}

// The header follows serverRunning and the status link follows isConnected, each on its own. The
// row "connected without server" therefore shows Offline over Ready. Being away changes both
// texts, but an active call wins over away.
void TestMainShell::statusTexts_data() {
    QTest::addColumn<CallState>("state");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("link");
    const CallState none;
    QTest::newRow("offline") << none << u"Offline"_s << u"Offline"_s;
    QTest::newRow("server without phone")
        << none.copyWith({.serverRunning = true}) << u"Online"_s << u"Waiting"_s;
    QTest::newRow("phone connected")
        << none.copyWith({.isConnected = true, .serverRunning = true, .gatewayPhone = u"+1555"_s})
        << u"Online"_s << u"Ready"_s;
    QTest::newRow("connected without server")
        << none.copyWith({.isConnected = true}) << u"Offline"_s << u"Ready"_s;
    QTest::newRow("away") << none.copyWith(
                                 {.isConnected = true, .isAway = true, .serverRunning = true})
                          << u"Away"_s << u"Away"_s;
    QTest::newRow("in call while away")
        << inCall(std::chrono::seconds(1)).copyWith({.isAway = true}) << u"In call"_s
        << u"In call"_s;
}

void TestMainShell::statusTexts() {
    QFETCH(CallState, state);
    QFETCH(QString, header);
    QFETCH(QString, link);

    Sidebar sidebar;
    sidebar.show();
    sidebar.setState(state);
    QCOMPARE(child<QWidget>(sidebar, u"sidebarHeader"_s)->accessibleDescription(), header);
    QCOMPARE(child<QWidget>(sidebar, u"sidebarStatus"_s)->accessibleName(), link);
}

// The header shows a fixed name until the state carries an agentName. Only Home gets the "Incoming
// call" badge, and only while the state is ringing. Moving to in-call clears it.
void TestMainShell::onlyHomeCarriesTheRingBadge() {
    Sidebar sidebar;
    sidebar.show();
    auto *header = child<QWidget>(sidebar, u"sidebarHeader"_s);
    QCOMPARE(header->accessibleName(), u"Telvane"_s);

    sidebar.setState(ringing(false).copyWith({.agentName = u"Maria Lopez"_s}));
    QCOMPARE(header->accessibleName(), u"Maria Lopez"_s);
    QCOMPARE(child<QWidget>(sidebar, u"navHome"_s)->accessibleDescription(), u"Incoming call"_s);
    for (const QString &name : {u"navContacts"_s, u"navHistory"_s, u"navPair"_s, u"navSettings"_s})
        QCOMPARE(child<QWidget>(sidebar, name)->accessibleDescription(), QString());

    sidebar.setState(inCall(std::chrono::seconds(2)));
    QCOMPARE(child<QWidget>(sidebar, u"navHome"_s)->accessibleDescription(), QString());
}

// Setting the form before show() applies the collapsed width at once. In collapsed form, tooltips
// carry the texts the narrow sidebar cannot show.
void TestMainShell::collapsedSidebarShowsIconsWithTooltips() {
    Sidebar sidebar;
    sidebar.setExpanded(false);
    QCOMPARE(sidebar.width(), Sidebar::kCollapsedWidth);
    sidebar.show();
    sidebar.setState(ringing(true).copyWith({.serverRunning = true}));
    QCOMPARE(child<QWidget>(sidebar, u"endCallButton"_s)->toolTip(), u"Decline"_s);
    QCOMPARE(child<QWidget>(sidebar, u"sidebarStatus"_s)->toolTip(), u"Ready"_s);

    // Once shown, the change of form animates to the other width.
    sidebar.setExpanded(true);
    // Expanding clears the tooltips at once, while the width is still animating.
    QCOMPARE(child<QWidget>(sidebar, u"endCallButton"_s)->toolTip(), QString());
    QCOMPARE(child<QWidget>(sidebar, u"sidebarStatus"_s)->toolTip(), QString());
    // Right after the call the width is still below the target. QTRY then waits until the
    // animation lands exactly on kExpandedWidth.
    QVERIFY(sidebar.width() < Sidebar::kExpandedWidth);
    QTRY_COMPARE(sidebar.width(), Sidebar::kExpandedWidth);
}

// Seven Tab stops are expected: five nav entries, the end-call button (shown because the state
// rings), and the page. Every sidebar stop must have an accessible name, and QVERIFY2 prints the
// object name of the stop that lacks one.
void TestMainShell::tabGoesDownTheSidebarThenToThePage() {
    QWidget window;
    auto *sidebar = new Sidebar(&window);
    auto *page = new QLineEdit(&window);
    page->setObjectName(u"page"_s);
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(sidebar);
    layout->addWidget(page);
    window.show();
    window.activateWindow();
    // Keyboard focus and Tab handling need an active window, so the test waits for activation
    // before moving focus.
    QTRY_VERIFY(window.isActiveWindow());
    sidebar->setState(ringing(false));

    child<QWidget>(window, u"navHome"_s)->setFocus(Qt::TabFocusReason);
    QStringList order;
    for (int i = 0; i < 7; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (focused != page)
            QVERIFY2(!focused->accessibleName().isEmpty(), qPrintable(focused->objectName()));
        order << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{u"navHome"_s, u"navContacts"_s, u"navHistory"_s, u"navPair"_s,
                                 u"navSettings"_s, u"endCallButton"_s, u"page"_s}));
}

// Pressing, dragging with a button held and any key event count as the agent's activity. A move
// with no button held does not.
void TestMainShell::agentInputIsReported_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("reported");
    QTest::newRow("press") << u"press"_s << true;
    QTest::newRow("drag") << u"drag"_s << true;
    QTest::newRow("key press") << u"key press"_s << true;
    QTest::newRow("key release") << u"key release"_s << true;
    QTest::newRow("key repeat") << u"key repeat"_s << true;
    QTest::newRow("hover") << u"hover"_s << false;
}

// The filter is created only after the window is shown and focused, so setting up the window
// produces no reports.
void TestMainShell::agentInputIsReported() {
    QFETCH(QString, input);
    QFETCH(bool, reported);

    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    field->setFocus();
    QTRY_VERIFY(window.isActiveWindow());

    int reports = 0;
    InputActivityFilter filter([&reports] { ++reports; });
    const QPoint inside = field->rect().center();
    if (input == "press"_L1) {
        QTest::mousePress(field, Qt::LeftButton, {}, inside);
    } else if (input == "drag"_L1) {
        // A drag is a move event with the left button held in the buttons mask, while the button
        // that changed is NoButton.
        QMouseEvent drag(QEvent::MouseMove, inside + QPoint(5, 0), field->mapToGlobal(inside),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drag);
    } else if (input == "key press"_L1) {
        QTest::keyPress(field, Qt::Key_7);
    } else if (input == "key release"_L1) {
        QTest::keyRelease(field, Qt::Key_7);
    } else if (input == "key repeat"_L1) {
        // The final true marks the press as an auto-repeat, the case that holding a key down
        // produces.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, u"7"_s, true);
        QApplication::sendEvent(field, &repeat);
    } else {
        // A hover is the same move event with no button held, and it must not be reported.
        QMouseEvent hover(QEvent::MouseMove, inside, field->mapToGlobal(inside), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(field, &hover);
    }
    QCOMPARE(reports > 0, reported);
    // The receiver still gets its input.
    if (input.startsWith("key press"_L1) || input == "key repeat"_L1)
        QCOMPARE(field->text(), u"7"_s);
}

// The filter reports only while it exists. Once the inner scope destroys it, neither clicks nor
// keys reach the callback.
void TestMainShell::removedFilterReportsNothing() {
    QWidget window;
    window.show();
    int reports = 0;
    {
        InputActivityFilter filter([&reports] { ++reports; });
        QTest::mouseClick(&window, Qt::LeftButton);
        QVERIFY(reports > 0);
    }
    reports = 0;
    QTest::mouseClick(&window, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_A);
    QCOMPARE(reports, 0);
}

// The two rows sit one pixel apart, on either side of the width at which the shell switches the
// sidebar to its expanded form.
void TestMainShell::sidebarFormFollowsTheWindowWidth_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("sidebarWidth");
    QTest::newRow("859") << 859 << Sidebar::kCollapsedWidth;
    QTest::newRow("860") << 860 << Sidebar::kExpandedWidth;
}

// Opening at a width sets the form with no animation, so the first comparison is exact.
void TestMainShell::sidebarFormFollowsTheWindowWidth() {
    QFETCH(int, windowWidth);
    QFETCH(int, sidebarWidth);
    ShellFixture f;
    f.open(windowWidth);
    if (QTest::currentTestFailed())
        return;
    auto *sidebar = f.child<Sidebar>(u"sidebar"_s);
    QCOMPARE(sidebar->width(), sidebarWidth);

    // A later change of form animates to the other width.
    const int other = windowWidth >= MainShell::kExpandedFromWidth ? 859 : 860;
    f.shell->resize(other, 700);
    QVERIFY(sidebar->width() == sidebarWidth);
    QTRY_COMPARE(sidebar->width(), other >= MainShell::kExpandedFromWidth
                                       ? Sidebar::kExpandedWidth
                                       : Sidebar::kCollapsedWidth);
}

// Pages exist only while selected. QPointer turns null when the home page is deleted, and the
// waits allow the old page to go some time after the click. Settings sits at index 4.
void TestMainShell::onlyTheSelectedPageExists() {
    ShellFixture f;
    f.open();
    if (QTest::currentTestFailed())
        return;
    QPointer<QWidget> home = f.child(u"homePage"_s);
    QVERIFY(home);
    QTest::mouseClick(f.child(u"navSettings"_s), Qt::LeftButton);
    QCOMPARE(f.shell->selectedIndex(), 4);
    QVERIFY(f.child(u"settingsScreen"_s));
    QTRY_VERIFY(!home);

    QTest::mouseClick(f.child(u"navPair"_s), Qt::LeftButton);
    QVERIFY(f.shell->findChild<QrScreen *>());
    QTRY_VERIFY(!f.child(u"settingsScreen"_s));

    QTest::mouseClick(f.child(u"navHome"_s), Qt::LeftButton);
    QTRY_VERIFY(!f.shell->findChild<QrScreen *>());
    QVERIFY(f.child(u"homePage"_s));
}

// Arriving at a ring moves the shell to Home at index 0, away from History at index 2. This
// happens once per call id.
void TestMainShell::newRingJumpsToHomeOnce() {
    ShellFixture f;
    f.open();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(f.child(u"navHistory"_s), Qt::LeftButton);
    QCOMPARE(f.shell->selectedIndex(), 2);

    f.ring(u"call-1"_s);
    QTRY_VERIFY(f.engine().state().isRinging);
    QCOMPARE(f.shell->selectedIndex(), 0);
    QVERIFY(f.child(u"homePage"_s));
    QCOMPARE(f.child(u"navHome"_s)->accessibleDescription(), u"Incoming call"_s);

    // Going back during the same ring stays, also when the ring is published again.
    QTest::mouseClick(f.child(u"navHistory"_s), Qt::LeftButton);
    QCOMPARE(f.shell->selectedIndex(), 2);
    // The same call id with a new caller updates the engine but does not pull the agent back to
    // Home.
    f.phone.send(
        WsMessage{.type = WsMessageType::ringing, .caller = u"+15550199"_s, .callId = u"call-1"_s});
    QTRY_COMPARE(f.engine().state().callerNumber, u"+15550199"_s);
    QCOMPARE(f.shell->selectedIndex(), 2);

    // A ring after the call has ended is new again.
    f.phone.send(WsMessage::callEnded(u"call-1"_s, 0));
    QTRY_VERIFY(!f.engine().state().isRinging);
    QCOMPARE(f.shell->selectedIndex(), 2);
    f.ring(u"call-2"_s);
    QTRY_VERIFY(f.engine().state().isRinging);
    QCOMPARE(f.shell->selectedIndex(), 0);
}

// Declining an incoming ring sends "reject". Cancelling an outgoing ring sends "hangup", as does
// ending a connected call. The connected detail reads 00:00 because callDurationTick is one hour,
// so the duration never advances.
void TestMainShell::endCallButtonCommandsThePhone_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("command");
    QTest::newRow("incoming ring")
        << u"incoming"_s << u"Decline"_s << u"Incoming call"_s << u"reject"_s;
    QTest::newRow("outgoing ring")
        << u"outgoing"_s << u"Decline"_s << u"Calling..."_s << u"hangup"_s;
    QTest::newRow("connected") << u"connected"_s << u"End Call"_s << u"00:00"_s << u"hangup"_s;
}

void TestMainShell::endCallButtonCommandsThePhone() {
    QFETCH(QString, call);
    QFETCH(QString, label);
    QFETCH(QString, detail);
    QFETCH(QString, command);
    ShellFixture f;
    f.open();
    if (QTest::currentTestFailed())
        return;
    if (call == "outgoing"_L1)
        f.engine().dialNumber(u"+15550100"_s);
    f.ring(u"call-1"_s);
    QTRY_VERIFY(f.engine().state().isRinging);
    if (call == "connected"_L1) {
        f.phone.send(WsMessage{.type = WsMessageType::answered, .callId = u"call-1"_s});
        QTRY_VERIFY(f.engine().state().isInCall);
    }
    auto *button = f.child<QAbstractButton>(u"endCallButton"_s);
    QTRY_VERIFY(button->isVisible());
    QCOMPARE(button->accessibleName(), label);
    QCOMPARE(button->accessibleDescription(), detail);

    // Clearing earlier frames leaves only what the click sends, so the comparison expects exactly
    // one command.
    f.phone.clearReceived();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(f.commands(), QStringList{command});
    QVERIFY(!f.engine().state().isRinging);
    QVERIFY(!f.engine().state().isInCall);
    QVERIFY(!button->isVisible());
}

// Holding the agent request keeps the agent's name unknown, so the header shows its default name
// until the test answers.
void TestMainShell::statusFollowsTheEngine() {
    ShellFixture f;
    // The agent's record stays unanswered until the test lets it through.
    f.backend.setRoute("GET", "/api/agents/agent-1", FakeResponse::hold());
    f.open();
    if (QTest::currentTestFailed())
        return;
    // Closing the phone drops the link while the server keeps running. The header therefore stays
    // Online while the link reads Waiting.
    f.phone.close();
    QTRY_VERIFY(!f.engine().state().isConnected);
    QCOMPARE(f.child(u"sidebarHeader"_s)->accessibleName(), u"Telvane"_s);
    QCOMPARE(f.child(u"sidebarHeader"_s)->accessibleDescription(), u"Online"_s);
    QCOMPARE(f.child(u"sidebarStatus"_s)->accessibleName(), u"Waiting"_s);

    // Waiting for one held request ensures the engine has asked before the answer is released.
    // Once the JSON answer arrives, the header shows the agent's name.
    QTRY_COMPARE(f.backend.heldCount(), 1);
    QVERIFY(f.backend.answerHeld(
        FakeResponse::answer(200, R"({"id":"agent-1","name":"Maria Lopez"})")));
    QTRY_COMPARE(f.child(u"sidebarHeader"_s)->accessibleName(), u"Maria Lopez"_s);
}

// A click, a drag with a button held and a key reset the idle time. A hover does not, so the next
// idle check marks the agent away.
void TestMainShell::agentInputKeepsTheAgentPresent_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("staysPresent");
    QTest::newRow("click") << u"click"_s << true;
    QTest::newRow("drag") << u"drag"_s << true;
    QTest::newRow("key") << u"key"_s << true;
    QTest::newRow("hover") << u"hover"_s << false;
}

void TestMainShell::agentInputKeepsTheAgentPresent() {
    QFETCH(QString, input);
    QFETCH(bool, staysPresent);
    ShellFixture f;
    f.open();
    if (QTest::currentTestFailed())
        return;
    // The shell must be the active window for the key event to reach it and count as input.
    f.shell->activateWindow();
    QTRY_VERIFY(f.shell->isActiveWindow());

    // Half an hour passes without input; then, before the next idle check, the agent acts.
    f.clock.advance(31min);
    QWidget *target = f.child(u"navPair"_s);
    const QPoint inside = target->rect().center();
    if (input == "click"_L1) {
        QTest::mouseClick(target, Qt::LeftButton, {}, inside);
    } else if (input == "drag"_L1) {
        QMouseEvent drag(QEvent::MouseMove, inside, target->mapToGlobal(inside), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drag);
    } else if (input == "key"_L1) {
        // Even a Shift press on its own, which types nothing, counts as activity.
        QTest::keyClick(f.shell.get(), Qt::Key_Shift);
    } else {
        QMouseEvent hover(QEvent::MouseMove, inside, target->mapToGlobal(inside), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &hover);
    }

    if (staysPresent) {
        // Some thirty idle checks pass without marking the agent away.
        QTimer window;
        window.setSingleShot(true);
        QSignalSpy closed(&window, &QTimer::timeout);
        window.start(300);
        QVERIFY(closed.wait());
        QVERIFY(!f.engine().state().isAway);
        // Without further input the agent goes away half an hour later.
        f.clock.advance(30min);
        QTRY_VERIFY(f.engine().state().isAway);
    } else {
        QTRY_VERIFY(f.engine().state().isAway);
    }
}

// The settings screen is opened with the agent signed in and named, so the sign-out button
// appears.
void TestMainShell::signOutFromSettingsStopsTheEngineFirst() {
    ShellFixture f;
    f.open();
    if (QTest::currentTestFailed())
        return;
    f.context->auth().set(true);
    f.context->settings().setText(u"agent_name", u"Maria Lopez"_s);
    QTest::mouseClick(f.child(u"navSettings"_s), Qt::LeftButton);
    QTRY_VERIFY(f.child(u"signOutButton"_s) && f.child(u"signOutButton"_s)->isVisible());

    // The identity is still stored while the engine reports the agent offline.
    bool storedWhileGoingOffline = false;
    // Each backend request is checked as it arrives. For the PATCH to the agent's record, the
    // lambda notes whether agent_id was still stored at that moment. Giving the shell as context
    // ends the connection when the shell is destroyed.
    QObject::connect(&f.backend, &FakeBackend::requestReceived, f.shell.get(),
                     [&](const RecordedRequest &request) {
                         if (request.method == "PATCH" && request.path == "/api/agents/agent-1")
                             storedWhileGoingOffline =
                                 f.context->settings().text(u"agent_id").has_value();
                     });
    QTest::mouseClick(f.child(u"signOutButton"_s), Qt::LeftButton);
    auto *dialog = f.shell->findChild<QDialog *>(u"signOutDialog"_s);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"signOutConfirm"_s), Qt::LeftButton);

    // After confirming, auth turns false and the engine's server stops. agent_id and agent_name
    // are removed, while ws_port stays. The flag shows the offline update was sent before the
    // identity was cleared.
    QTRY_COMPARE(f.context->auth().value(), false);
    QVERIFY(storedWhileGoingOffline);
    QVERIFY(!f.engine().state().serverRunning);
    QCOMPARE(f.context->settings().text(u"agent_id"), std::nullopt);
    QCOMPARE(f.context->settings().text(u"agent_name"), std::nullopt);
    QCOMPARE(f.context->settings().text(u"ws_port"), QString::number(f.port));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs each private slot. The moc
// include builds the meta-object for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestMainShell)
#include "tst_main_shell.moc"
