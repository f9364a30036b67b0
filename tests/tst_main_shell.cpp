#include "input_activity_filter.h"
#include "providers/call_state.h"
#include "sidebar.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(telvane::EndCallAction)

class TestMainShell : public QObject {
    Q_OBJECT
private slots:
    void endCallButtonFollowsTheCall_data();
    void endCallButtonFollowsTheCall();
    void endCallButtonHidesWithoutACall();
    void statusTexts_data();
    void statusTexts();
    void onlyHomeCarriesTheRingBadge();
    void collapsedSidebarShowsIconsWithTooltips();

    void agentInputIsReported_data();
    void agentInputIsReported();
    void removedFilterReportsNothing();

private:
    template <typename T>
    static T *child(QWidget &parent, const QString &name) {
        T *widget = parent.findChild<T *>(name);
        if (!widget)
            qFatal("no child %s", qPrintable(name));
        return widget;
    }
};

namespace {

CallState ringing(bool outbound) {
    return CallState{}.copyWith({.isConnected = true,
                                 .isRinging = true,
                                 .callerNumber = u"+15550100"_s,
                                 .callId = u"c1"_s,
                                 .serverRunning = true,
                                 .isOutboundCall = outbound});
}

CallState inCall(std::chrono::seconds duration, bool outbound = false) {
    return CallState{}.copyWith({.isConnected = true,
                                 .isInCall = true,
                                 .callerNumber = u"+15550100"_s,
                                 .callId = u"c1"_s,
                                 .callDuration = duration,
                                 .serverRunning = true,
                                 .isOutboundCall = outbound});
}

} // namespace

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

    QSignalSpy clicked(&sidebar, &Sidebar::endCallClicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<EndCallAction>(), action);
}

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
    QCOMPARE(child<QWidget>(sidebar, u"endCallButton"_s)->toolTip(), QString());
    QCOMPARE(child<QWidget>(sidebar, u"sidebarStatus"_s)->toolTip(), QString());
    QVERIFY(sidebar.width() < Sidebar::kExpandedWidth);
    QTRY_COMPARE(sidebar.width(), Sidebar::kExpandedWidth);
}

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
        QMouseEvent drag(QEvent::MouseMove, inside + QPoint(5, 0), field->mapToGlobal(inside),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drag);
    } else if (input == "key press"_L1) {
        QTest::keyPress(field, Qt::Key_7);
    } else if (input == "key release"_L1) {
        QTest::keyRelease(field, Qt::Key_7);
    } else if (input == "key repeat"_L1) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, u"7"_s, true);
        QApplication::sendEvent(field, &repeat);
    } else {
        QMouseEvent hover(QEvent::MouseMove, inside, field->mapToGlobal(inside), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(field, &hover);
    }
    QCOMPARE(reports > 0, reported);
    // The receiver still gets its input.
    if (input.startsWith("key press"_L1) || input == "key repeat"_L1)
        QCOMPARE(field->text(), u"7"_s);
}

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

QTEST_MAIN(TestMainShell)
#include "tst_main_shell.moc"
