/*
 * Assembles the signed-in window from a sidebar and a page area that holds one page at a time.
 * Each selection builds a new page, and the old one is deleted later. The call engine, held by
 * reference from the context, drives the shell: its state flows through followState into the
 * sidebar, and a fresh ring selects Home. End-call clicks in the sidebar become engine calls, and
 * agent input is reported back to the engine.
 */
#include "main_shell.h"

#include "app_context.h"
#include "input_activity_filter.h"
#include "providers/call_provider.h"
#include "screens/qr_screen.h"
#include "screens/settings_screen.h"
#include "sidebar.h"
#include "theme/palette.h"
#include "widgets/app_states.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace telvane {

namespace {

using namespace Qt::Literals::StringLiterals;

// select and buildPage take these as plain ints; index 0, the initial selection, builds Home.
enum PageIndex { HomePage, ContactsPage, HistoryPage, PairPage, SettingsPage };

// The area behind the selected page, in the page background.
class PageArea final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), themeColor(ColorRole::PageBackground));
    }
};

QWidget *placeholderPage(Icon icon, const QString &title, const QString &objectName) {
    QWidget *page = new EmptyState(icon, title, QObject::tr("This page is on its way."));
    page->setObjectName(objectName);
    return page;
}

} // namespace

MainShell::MainShell(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_engine(context.callStateProvider())
    , m_sidebar(new Sidebar(this))
    , m_pageArea(new PageArea(this)) {
    setObjectName(u"mainShell"_s);
    // Reports the agent's input for as long as the shell is open.
    new InputActivityFilter([this] { m_engine.reportActivity(); }, this);

    auto *pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar);
    layout->addWidget(m_pageArea, 1);

    // Sets the starting mode from the width at construction, and resizeEvent keeps it in step
    // afterwards: for example, a resize to 900 wide expands the sidebar and 859 collapses it.
    m_sidebar->setExpanded(width() >= kExpandedFromWidth);
    connect(m_sidebar, &Sidebar::entryClicked, this, &MainShell::select);
    connect(m_sidebar, &Sidebar::endCallClicked, this, [this](EndCallAction action) {
        switch (action) {
        case EndCallAction::Hangup:
            m_engine.hangupCall();
            break;
        case EndCallAction::CancelOutbound:
            m_engine.cancelOutboundCall();
            break;
        case EndCallAction::Reject:
            m_engine.rejectCall();
            break;
        }
    });

    m_page = buildPage(m_selectedIndex);
    pageLayout->addWidget(m_page);

    // Applies the current state before connecting, so the sidebar is right from the start. A call
    // already ringing here also calls select(HomePage), which returns at once because Home is
    // already selected.
    followState(m_engine.state());
    connect(&m_engine, &CallStateNotifier::stateChanged, this, &MainShell::followState);

    // A ringing call brings the window forward; the engine outlives this shell.
    m_engine.setBringWindowToFront([shell = QPointer<MainShell>(this)] {
        // The callback can run after the shell is gone; the guarded pointer turns it into a no-op
        // then.
        if (!shell)
            return;
        QWidget *window = shell->window();
        window->show();
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    });
}

MainShell::~MainShell() = default;

void MainShell::resizeEvent(QResizeEvent *event) {
    m_sidebar->setExpanded(event->size().width() >= kExpandedFromWidth);
    QWidget::resizeEvent(event);
}

void MainShell::followState(const CallState &state) {
    // Only the change from not ringing to ringing counts, so later state updates during the same
    // ring do not pull the agent back to Home.
    const bool newRing = state.isRinging && !m_wasRinging;
    m_wasRinging = state.isRinging;
    m_sidebar->setState(state);
    if (newRing)
        select(HomePage);
}

void MainShell::select(int index) {
    // Reselecting the shown page keeps it as it is, with any input in it.
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    m_sidebar->setSelectedIndex(index);
    // The old page may be on the stack (a click of its own that started a call), so it goes
    // once control is back in the event loop.
    if (m_page) {
        m_pageArea->layout()->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = buildPage(index);
    m_pageArea->layout()->addWidget(m_page);
}

QWidget *MainShell::buildPage(int index) {
    QWidget *page = nullptr;
    switch (static_cast<PageIndex>(index)) {
    case HomePage:
        page = placeholderPage(Icon::Home, tr("Home"), u"homePage"_s);
        break;
    case ContactsPage:
        page = placeholderPage(Icon::Contacts, tr("Contacts"), u"contactsPage"_s);
        break;
    case HistoryPage:
        page = placeholderPage(Icon::History, tr("History"), u"historyPage"_s);
        break;
    case PairPage:
        page = new QrScreen(m_context);
        break;
    case SettingsPage:
        page = new SettingsScreen(m_context, [&engine = m_engine] { return engine.signOut(); });
        break;
    }
    Q_ASSERT(page);
    // Reparenting gives the page to the page area, so a page never replaced is deleted with the
    // shell.
    page->setParent(m_pageArea);
    return page;
}

} // namespace telvane
