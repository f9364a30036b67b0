/*
 * Exercises the shared loading, error and section-header widgets by finding their children through
 * object names, so renaming any objectName breaks these tests. Each slot builds its widgets fresh,
 * so no state carries over between slots. The last slot checks that the spinner and the skeleton
 * pulse follow the visibility of the widget and of its ancestors instead of running all the time.
 */
#include "widgets/app_states.h"
#include "widgets/progress_spinner.h"
#include "widgets/skeleton_box.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace telvane;
using namespace Qt::Literals::StringLiterals;

class TestAppStates : public QObject {
    Q_OBJECT
private slots:
    void retryButtonRunsTheAction();
    void optionalMessages_data();
    void optionalMessages();
    void sectionHeaderTitleTakesFreeWidth();
    void animationsRunOnlyWhileVisible();
};

void TestAppStates::retryButtonRunsTheAction() {
    int retries = 0;
    // The retry action is a lambda that captures the counter by reference, so each activation of
    // the button is counted. The view is shown so the mouse click lands on a visible widget.
    ErrorStateView view(u"Could not load"_s, u"API request failed: timeout"_s, [&] { ++retries; });
    view.resize(480, 360);
    view.show();
    auto *retry = view.findChild<QAbstractButton *>(u"retryButton"_s);
    QVERIFY(retry);
    QCOMPARE(retry->accessibleName(), u"Retry"_s);
    QCOMPARE(retry->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(retries, 1);
    // Space activates a focused button, so the keyboard path must reach the same action as the
    // click. Focus is set first because key events go to the focused widget.
    retry->setFocus();
    QTest::keyClick(retry, Qt::Key_Space);
    QCOMPARE(retries, 2);
}

// Two rows cover the optional message: a text and a null QString. The null one should leave the
// message label out entirely rather than show an empty label.
void TestAppStates::optionalMessages_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("with message") << u"Something happened"_s;
    QTest::newRow("without message") << QString();
}

void TestAppStates::optionalMessages() {
    QFETCH(QString, message);

    LoadingState loading(message);
    QVERIFY(loading.findChild<ProgressSpinner *>());
    auto *loadingMessage = loading.findChild<QLabel *>(u"loadingMessage"_s);
    // The label's presence must match whether a message was given. With no message, findChild
    // returns null and the text check is skipped.
    QCOMPARE(loadingMessage != nullptr, !message.isEmpty());
    if (loadingMessage)
        QCOMPARE(loadingMessage->text(), message);

    ErrorStateView error(u"Could not load"_s, message, [] {});
    QCOMPARE(error.findChild<QLabel *>(u"errorTitle"_s)->text(), u"Could not load"_s);
    auto *errorMessage = error.findChild<QLabel *>(u"errorMessage"_s);
    QCOMPARE(errorMessage != nullptr, !message.isEmpty());
    // The retry button is built in both rows, whether or not a message is present.
    QVERIFY(error.findChild<QAbstractButton *>(u"retryButton"_s));
}

void TestAppStates::sectionHeaderTitleTakesFreeWidth() {
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *plain = new SectionHeader(u"Contacts"_s, u"Saved numbers"_s);
    auto *action = new QPushButton(u"Add Contact"_s);
    auto *withAction = new SectionHeader(u"Contacts"_s, u"Saved numbers"_s, action);
    layout->addWidget(plain);
    layout->addWidget(withAction);
    host.resize(600, 200);
    host.show();
    // Flushing posted layout requests makes the layouts assign geometries now, before the widths
    // below are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // Without an action the title spans the full header width. With one, the action sits flush at
    // the right edge (right() is width - 1 in local coordinates) and the subtitle ends before it.
    QCOMPARE(plain->findChild<QLabel *>(u"sectionTitle"_s)->width(), plain->width());
    QCOMPARE(action->geometry().right(), withAction->width() - 1);
    QVERIFY(withAction->findChild<QLabel *>(u"sectionSubtitle"_s)->geometry().right() <
            action->geometry().left());
}

void TestAppStates::animationsRunOnlyWhileVisible() {
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *skeleton = new SkeletonBox(120, 20);
    auto *loading = new LoadingState;
    layout->addWidget(skeleton);
    layout->addWidget(loading);
    // The spinner is reached through the LoadingState, which creates it as a child.
    auto *spinner = loading->findChild<ProgressSpinner *>();

    // Nothing has been shown yet, so neither animation may run.
    QVERIFY(!skeleton->isPulsing());
    QVERIFY(!spinner->isSpinning());

    page.show();
    QVERIFY(skeleton->isPulsing());
    QVERIFY(spinner->isSpinning());

    // Hiding only the skeleton stops its pulse, while its sibling spinner keeps running.
    skeleton->hide();
    QVERIFY(!skeleton->isPulsing());
    QVERIFY(spinner->isSpinning());

    // Hiding the parent page stops the spinner even though the spinner itself was never hidden.
    page.hide();
    QVERIFY(!spinner->isSpinning());

    // Showing the page again must not restart the skeleton that was hidden explicitly; only
    // showing the skeleton itself does.
    page.show();
    QVERIFY(spinner->isSpinning());
    QVERIFY(!skeleton->isPulsing());
    skeleton->show();
    QVERIFY(skeleton->isPulsing());
}

QTEST_MAIN(TestAppStates)
#include "tst_app_states.moc"
